#include "veradiroz/file_error.h"

#include <cerrno>

namespace veradiroz {

namespace {

// The numbers the faults have always had, which scripts and the fault
// tests know; Io keeps the errno itself.
int ClassicCode(FileFault fault, int errnoValue) {
    switch (fault) {
    case FileFault::NotFound:
        return 2;
    case FileFault::InvalidName:
    case FileFault::TooManyLinks:
    case FileFault::NameTooLong:
        return 3;
    case FileFault::TooManyOpen:
        return 4;
    case FileFault::AccessDenied:
    case FileFault::NotRegularFile:
    case FileFault::ChangedMeanwhile:
        return 5;
    case FileFault::DiskFull:
    case FileFault::TooLarge:
        return 101;
    case FileFault::EncodingRefused:
        return kEncodingRefusedCode;
    case FileFault::OutOfMemory:
        return ENOMEM;
    case FileFault::Io:
        break;
    }
    return errnoValue;
}

FileFault FaultFor(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
        return FileFault::NotFound;
    case ENOTDIR:
    case EINVAL:
        return FileFault::InvalidName;
    case ELOOP:
        return FileFault::TooManyLinks;
    case ENAMETOOLONG:
        return FileFault::NameTooLong;
    case EMFILE:
    case ENFILE:
        return FileFault::TooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return FileFault::AccessDenied;
    case EISDIR:
        return FileFault::NotRegularFile;
    case ENOSPC:
    case EDQUOT:
        return FileFault::DiskFull;
    case EFBIG:
        return FileFault::TooLarge;
    case ENOMEM:
        return FileFault::OutOfMemory;
    default:
        return FileFault::Io;
    }
}

}  // namespace

std::string ErrnoWords(int errnoValue) {
    // The errno values that reading, writing, renaming, linking and syncing
    // a file can give on Linux, local disks and network file systems alike.
    switch (errnoValue) {
    case EPERM:
        return "Operation nicht erlaubt";
    case ENOENT:
        return "Datei oder Verzeichnis nicht gefunden";
    case EINTR:
        return "Systemaufruf unterbrochen";
    case EIO:
        return "Ein-/Ausgabefehler";
    case ENXIO:
        return "Gerät oder Adresse nicht vorhanden";
    case E2BIG:
        return "Argumentliste zu lang";
    case EBADF:
        return "Ungültiger Dateideskriptor";
    case EAGAIN:
        return "Ressource vorübergehend nicht verfü"
               "gbar";
    case ENOMEM:
        return "Nicht genug Arbeitsspeicher";
    case EACCES:
        return "Zugriff verweigert";
    case EFAULT:
        return "Ungültige Adresse";
    case EBUSY:
        return "Gerät oder Ressource belegt";
    case EEXIST:
        return "Datei existiert bereits";
    case EXDEV:
        return "Verschieben über Dateisystemgrenzen nicht möglich";
    case ENODEV:
        return "Kein passendes Gerät";
    case ENOTDIR:
        return "Ein Teil des Pfades ist kein Verzeichnis";
    case EISDIR:
        return "Ist ein Verzeichnis";
    case EINVAL:
        return "Ungültiges Argument";
    case ENFILE:
    case EMFILE:
        return "Zu viele Dateien geöffnet";
    case ENOTTY:
        return "Unpassende Operation für das Gerät";
    case ETXTBSY:
        return "Datei wird gerade benutzt";
    case EFBIG:
        return "Datei zu groß";
    case ENOSPC:
        return "Kein Platz mehr auf dem Gerät";
    case ESPIPE:
        return "Positionieren nicht möglich (Pipe oder Socket)";
    case EROFS:
        return "Dateisystem nur lesbar";
    case EMLINK:
        return "Zu viele Links";
    case EPIPE:
        return "Verbindung zum Empfänger unterbrochen";
    case EDEADLK:
        return "Verklemmung bei einer Sperre vermieden";
    case ENAMETOOLONG:
        return "Dateiname zu lang";
    case ENOLCK:
        return "Keine Sperren verfü"
               "gbar";
    case ENOSYS:
        return "Funktion nicht vorhanden";
    case ENOTEMPTY:
        return "Verzeichnis nicht leer";
    case ELOOP:
        return "Zu viele Ebenen symbolischer Links";
    case ENODATA:
        return "Keine Daten vorhanden";
    case ENOLINK:
        return "Verbindung zum entfernten Rechner getrennt";
    case EPROTO:
        return "Protokollfehler";
    case EOVERFLOW:
        return "Wert zu groß für den Datentyp";
    case EILSEQ:
        return "Ungültige Zeichenfolge";
    case ENOTSOCK:
        return "Kein Socket";
    case EOPNOTSUPP:
        return "Vorgang nicht unterstützt";
    case ENETDOWN:
        return "Netzwerk ausgefallen";
    case ENETUNREACH:
        return "Netzwerk nicht erreichbar";
    case ECONNABORTED:
        return "Verbindung abgebrochen";
    case ECONNRESET:
        return "Verbindung von der Gegenseite zurückgesetzt";
    case ENOBUFS:
        return "Kein Pufferspeicher verfü"
               "gbar";
    case ENOTCONN:
        return "Keine Verbindung";
    case ETIMEDOUT:
        return "Zeitüberschreitung der Verbindung";
    case ECONNREFUSED:
        return "Verbindung verweigert";
    case EHOSTDOWN:
        return "Rechner nicht in Betrieb";
    case EHOSTUNREACH:
        return "Rechner nicht erreichbar";
    case ESTALE:
        return "Veralteter Dateiverweis (Netzwerk-Dateisystem)";
    case EUCLEAN:
        return "Dateisystem muss repariert werden";
    case EREMOTEIO:
        return "Ein-/Ausgabefehler auf dem entfernten Rechner";
    case EDQUOT:
        return "Kontingent überschritten";
    case ENOMEDIUM:
        return "Kein Datenträger eingelegt";
    case EMEDIUMTYPE:
        return "Falscher Datenträgertyp";
    case ECANCELED:
        return "Vorgang abgebrochen";
    case EBADMSG:
        return "Ungültige Daten";
    case ECOMM:
        return "Fehler beim Senden";
    case EHWPOISON:
        return "Speicherseite mit Hardware-Fehler";
    default:
        return "Unerwarteter Systemfehler";
    }
}

std::string FileFaultMessage(FileFault fault, int errnoValue) {
    switch (fault) {
    case FileFault::NotFound:
        return "Datei nicht gefunden";
    case FileFault::InvalidName:
        return "Ungültiger Dateiname";
    case FileFault::TooManyLinks:
        return "Zu viele symbolische Links";
    case FileFault::NameTooLong:
        return "Dateiname zu lang";
    case FileFault::TooManyOpen:
        return "Zu viele Dateien geöffnet";
    // A file changed during the run has always been reported with these
    // words; scripts match them.
    case FileFault::AccessDenied:
    case FileFault::ChangedMeanwhile:
        return "Dateizugriff verweigert";
    // Read as a permission problem, "Dateizugriff verweigert" sent users
    // looking at modes for a pipe or a socket.
    case FileFault::NotRegularFile:
        return "Keine reguläre Datei";
    case FileFault::DiskFull:
        return "Kapazität der Diskette/Festplatte erschöpft";
    // The disk may have room: the file system's or the process's limit on
    // a file's size (ulimit -f) was reached.
    case FileFault::TooLarge:
        return "Datei zu groß: Größengrenze erreicht";
    case FileFault::EncodingRefused:
        return "Kodierung nicht unterstützt";
    case FileFault::OutOfMemory:
        return ErrnoWords(ENOMEM);
    case FileFault::Io:
        break;
    }
    return "I/O-Fehler " + std::to_string(errnoValue) + ": " + ErrnoWords(errnoValue);
}

FileError::FileError(FileFault fault, int errnoValue)
    : FileError(fault, errnoValue, FileFaultMessage(fault, errnoValue)) {}

FileError::FileError(FileFault fault, int errnoValue, const std::string& message)
    : std::runtime_error(message), fault_(fault), errno_(errnoValue) {}

FileError FileError::FromErrno(int errnoValue) { return FileError(FaultFor(errnoValue), errnoValue); }

int FileError::Code() const noexcept { return ClassicCode(fault_, errno_); }

std::string ErrorBoxText(const std::string& message) {
    if (message.empty()) {
        return message;
    }
    // Only the last character matters; any byte of a multi-byte UTF-8
    // character is above 0x7F, so the last byte decides alone.
    const auto last = static_cast<unsigned char>(message.back());
    return last > static_cast<unsigned char>('.') ? message + "." : message;
}

}  // namespace veradiroz
