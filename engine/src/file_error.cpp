#include "veradiroz/file_error.h"

#include <cerrno>

namespace veradiroz {

namespace {

// 0 for an errno the table does not name.
int TabledCodeFor(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return 101;
    default:
        return 0;
    }
}

}  // namespace

std::string FileErrorMessage(int code) {
    switch (code) {
    case 2:
        return "Datei nicht gefunden";
    case 3:
        return "Ungültiger Dateiname";
    case 4:
        return "Zu viele Dateien geöffnet";
    case 5:
        return "Dateizugriff verweigert";
    case 100:
        return "Lesen nach Dateiende (EOF)";
    case 101:
        return "Kapazität der Diskette/Festplatte erschöpft";
    case 106:
        return "Ungültige numerische Eingabe";
    default:
        return "I/O-Fehler " + std::to_string(code);
    }
}

FileError::FileError(int code) : FileError(code, FileErrorMessage(code)) {}

FileError::FileError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

FileError FileError::FromErrno(int errnoValue) {
    const int code = TabledCodeFor(errnoValue);
    if (code != 0) {
        return FileError(code);
    }
    return FileError(errnoValue, "I/O-Fehler " + std::to_string(errnoValue));
}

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
