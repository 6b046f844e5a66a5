// The error every failing file operation raises.
//
//   try {
//       ConvertFiles(paths, rules);
//   } catch (const FileError& e) {
//       std::cerr << e.Path() << ": " << ErrorBoxText(e.what());   // "a.html: Datei nicht gefunden."
//       return e.Code();                                           // 2
//   }
//
// It carries a code and a German message (UTF-8). The system's errno is
// turned into a code in one place, FileError::FromErrno:
//   ENOENT                                   -> 2   "Datei nicht gefunden"
//   ENOTDIR, ENAMETOOLONG, ELOOP, EINVAL      -> 3   "Ungültiger Dateiname"
//   EMFILE, ENFILE                           -> 4   "Zu viele Dateien geöffnet"
//   EACCES, EPERM, EROFS, EISDIR, ETXTBSY     -> 5   "Dateizugriff verweigert"
//   ENOSPC, EDQUOT, EFBIG                    -> 101 "Kapazität der Diskette/Festplatte erschöpft"
//   any other errno e                        -> e   "I/O-Fehler e"
// The message of an unmapped errno is always "I/O-Fehler e", even where e
// equals a code of the table (EIO is 5): the table is for the codes above.
//
// An error about a file carries that file's path as the caller gave it
// (Path()), so that a message can name the file; what() stays the bare
// message.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace veradiroz {

class FileError : public std::runtime_error {
public:
    // A code of the table, with its message ("I/O-Fehler code" for others).
    explicit FileError(int code);
    FileError(int code, const std::string& message);

    [[nodiscard]] static FileError FromErrno(int errnoValue);

    [[nodiscard]] int Code() const noexcept { return code_; }

    // Empty when the error is about no particular file.
    [[nodiscard]] const std::string& Path() const noexcept { return path_; }
    FileError& WithPath(std::string path) & {
        path_ = std::move(path);
        return *this;
    }
    FileError&& WithPath(std::string path) && {
        path_ = std::move(path);
        return std::move(*this);
    }

private:
    int code_;
    std::string path_;
};

// The message for a code: "Datei nicht gefunden" for 2 ... "I/O-Fehler 32" for 32.
[[nodiscard]] std::string FileErrorMessage(int code);

// The text an error box shows: the message with a period appended when its
// last character's code is above that of "." ("I/O-Fehler 32." but
// "Lesen nach Dateiende (EOF)" unchanged). UTF-8 in, UTF-8 out.
[[nodiscard]] std::string ErrorBoxText(const std::string& message);

}  // namespace veradiroz
