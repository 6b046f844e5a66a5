// The error every failing file operation raises, and the German words for it.
//
//   try {
//       const std::uint64_t places = CountMatches(path, rules);
//   } catch (const FileError& e) {
//       std::cerr << e.Path() << ": " << ErrorBoxText(e.what());   // "a.html: Datei nicht gefunden."
//       if (e.Fault() == FileFault::DiskFull) ...                   // what went wrong, as a value
//   }
//
// A FileError says what went wrong as a FileFault, keeps the system's errno
// that told it (0 when none did, as for a refused encoding), and carries
// one German message (UTF-8) from the table in FileFaultMessage. The errno
// is turned into a fault in one place, FileError::FromErrno:
//   ENOENT                                 -> NotFound          "Datei nicht gefunden"
//   ENOTDIR, EINVAL                        -> InvalidName       "Ungültiger Dateiname"
//   ELOOP                                  -> TooManyLinks      "Zu viele symbolische Links"
//   ENAMETOOLONG                           -> NameTooLong       "Dateiname zu lang"
//   EMFILE, ENFILE                         -> TooManyOpen       "Zu viele Dateien geöffnet"
//   EACCES, EPERM, EROFS, ETXTBSY          -> AccessDenied      "Dateizugriff verweigert"
//   EISDIR                                 -> NotRegularFile    "Keine reguläre Datei"
//   ENOSPC, EDQUOT                         -> DiskFull          "Kapazität der Diskette/Festplatte erschöpft"
//   ENOMEM                                 -> OutOfMemory       "Nicht genug Arbeitsspeicher"
//   EFBIG                                  -> TooLarge          "Datei zu groß: Größengrenze erreicht"
//   any other errno e                      -> Io                "I/O-Fehler e: " and what e means
// Every errno has words; none is shown as a bare number.
//
// A pipe, a socket or a device is NotRegularFile too, whatever errno
// opening it gave (ENXIO for a socket).
//
// Code() is the number scripts and older callers know a fault by: 2, 3, 4,
// 5, 101, kEncodingRefusedCode, or for Io the errno itself.
//
// An error about a file carries that file's path as the caller gave it
// (Path()), so that a message can name the file; what() stays the bare
// message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace veradiroz {

// What can go wrong with a file. A new kind needs a line in
// FileFaultMessage and in ClassicCode (file_error.cpp), nothing else.
enum class FileFault {
    NotFound,
    InvalidName,
    TooManyLinks,  // a loop of symbolic links, or a chain too long to follow
    NameTooLong,   // a name or path beyond what the file system takes
    TooManyOpen,
    AccessDenied,
    NotRegularFile,    // a folder, a pipe, a device: nothing to read as a page
    ChangedMeanwhile,  // another program changed the file while it was converted
    DiskFull,
    TooLarge,         // beyond the largest file the file system or the process may write
    EncodingRefused,  // the file's encoding is not one the engine reads
    OutOfMemory,      // no memory for the file's work (ENOMEM, or std::bad_alloc)
    Io,               // any other failure the system reports
};

// The code of a refused encoding's FileError; no errno has it.
inline constexpr int kEncodingRefusedCode = 200;

class FileError : public std::runtime_error {
public:
    // The table's message for fault (and errnoValue, which Io names).
    explicit FileError(FileFault fault, int errnoValue = 0);
    FileError(FileFault fault, int errnoValue, const std::string& message);

    [[nodiscard]] static FileError FromErrno(int errnoValue);

    [[nodiscard]] FileFault Fault() const noexcept { return fault_; }
    // The errno the system gave, 0 when the fault is the engine's own finding.
    [[nodiscard]] int Errno() const noexcept { return errno_; }
    [[nodiscard]] int Code() const noexcept;

    // Empty when the error is about no particular file.
    [[nodiscard]] const std::string& Path() const noexcept { return path_; }

    // The same fault with the same message: the errno and the path say how
    // it was met, not what it is.
    friend bool operator==(const FileError& a, const FileError& b) {
        return a.fault_ == b.fault_ && std::string_view(a.what()) == std::string_view(b.what());
    }
    FileError& WithPath(std::string path) & {
        path_ = std::move(path);
        return *this;
    }
    FileError&& WithPath(std::string path) && {
        path_ = std::move(path);
        return std::move(*this);
    }

private:
    FileFault fault_;
    int errno_;
    std::string path_;
};

// The German message for a fault, without a final period. For Io the errno
// is named with its meaning: "I/O-Fehler 6: Gerät oder Adresse nicht vorhanden".
[[nodiscard]] std::string FileFaultMessage(FileFault fault, int errnoValue = 0);

// What an errno means, in German; a general phrase for one the table lacks,
// never an empty text.
[[nodiscard]] std::string ErrnoWords(int errnoValue);

// The text an error box shows: the message with a period appended when its
// last character's code is above that of "." ("I/O-Fehler 32: ...ochen." but
// "Lesen nach Dateiende (EOF)" unchanged). UTF-8 in, UTF-8 out.
[[nodiscard]] std::string ErrorBoxText(const std::string& message);

}  // namespace veradiroz
