#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "veradiroz/file_error.h"

namespace veradiroz {
namespace {

// The faults and words the window and the command line have always shown
// stay; every other errno is named with its meaning.
TEST(FileError, ErrnoMapsToFaultCodeAndMessage) {
    struct Case {
        int err;
        FileFault fault;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {ENOENT, FileFault::NotFound, 2, "Datei nicht gefunden"},
        {ENOTDIR, FileFault::InvalidName, 3, "Ungültiger Dateiname"},
        // A loop of links and an over-long name say what they are.
        {ENAMETOOLONG, FileFault::NameTooLong, 3, "Dateiname zu lang"},
        {ELOOP, FileFault::TooManyLinks, 3, "Zu viele symbolische Links"},
        {EINVAL, FileFault::InvalidName, 3, "Ungültiger Dateiname"},
        {EMFILE, FileFault::TooManyOpen, 4, "Zu viele Dateien geöffnet"},
        {ENFILE, FileFault::TooManyOpen, 4, "Zu viele Dateien geöffnet"},
        {EACCES, FileFault::AccessDenied, 5, "Dateizugriff verweigert"},
        {EPERM, FileFault::AccessDenied, 5, "Dateizugriff verweigert"},
        {EROFS, FileFault::AccessDenied, 5, "Dateizugriff verweigert"},
        {ETXTBSY, FileFault::AccessDenied, 5, "Dateizugriff verweigert"},
        {EISDIR, FileFault::NotRegularFile, 5, "Keine reguläre Datei"},
        {ENOSPC, FileFault::DiskFull, 101, "Kapazität der Diskette/Festplatte erschöpft"},
        {EDQUOT, FileFault::DiskFull, 101, "Kapazität der Diskette/Festplatte erschöpft"},
        // A size limit is no full disk.
        {EFBIG, FileFault::TooLarge, 101, "Datei zu groß: Größengrenze erreicht"},
        {EPIPE, FileFault::Io, 32, "I/O-Fehler 32: Verbindung zum Empfänger unterbrochen"},
        // An errno equal to another fault's code keeps its own meaning.
        {EIO, FileFault::Io, 5, "I/O-Fehler 5: Ein-/Ausgabefehler"},
        {ENXIO, FileFault::Io, 6, "I/O-Fehler 6: Gerät oder Adresse nicht vorhanden"},
        {EBUSY, FileFault::Io, 16, "I/O-Fehler 16: Gerät oder Ressource belegt"},
        {EXDEV, FileFault::Io, 18, "I/O-Fehler 18: Verschieben über Dateisystemgrenzen nicht möglich"},
        {EOPNOTSUPP, FileFault::Io, 95, "I/O-Fehler 95: Vorgang nicht unterstützt"},
        {ESTALE, FileFault::Io, 116, "I/O-Fehler 116: Veralteter Dateiverweis (Netzwerk-Dateisystem)"},
        {9999, FileFault::Io, 9999, "I/O-Fehler 9999: Unerwarteter Systemfehler"},
    };
    for (const auto& c : cases) {
        const FileError e = FileError::FromErrno(c.err);
        EXPECT_EQ(e.Fault(), c.fault) << "errno " << c.err;
        EXPECT_EQ(e.Errno(), c.err) << "errno " << c.err;
        EXPECT_EQ(e.Code(), c.code) << "errno " << c.err;
        EXPECT_STREQ(e.what(), c.message) << "errno " << c.err;
    }
}

// No errno the system can give reaches the user as a bare number.
TEST(FileError, EveryErrnoHasWords) {
    for (int err = 1; err < 4096; ++err) {
        const std::string message = FileError::FromErrno(err).what();
        const std::size_t colon = message.find(": ");
        const bool tabled = message.find_first_of("0123456789") == std::string::npos;
        ASSERT_TRUE(tabled || (colon != std::string::npos && message.size() > colon + 5)) << "errno " << err;
        ASSERT_EQ(ErrnoWords(err).empty(), false) << "errno " << err;
    }
}

TEST(FileError, FaultsFoundByTheEngineKeepTheirWordsAndNoErrno) {
    struct Case {
        FileFault fault;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {FileFault::ChangedMeanwhile, 5, "Dateizugriff verweigert"},
        {FileFault::NotRegularFile, 5, "Keine reguläre Datei"},
        {FileFault::EncodingRefused, kEncodingRefusedCode, "Kodierung nicht unterstützt"},
    };
    for (const auto& c : cases) {
        const FileError e(c.fault);
        EXPECT_EQ(e.Code(), c.code) << c.message;
        EXPECT_EQ(e.Errno(), 0) << c.message;
        EXPECT_STREQ(e.what(), c.message);
    }
}

TEST(ErrorBoxText, AppendsAPeriodAfterCharactersAboveThePeriod) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"I/O-Fehler 32: Verbindung zum Empfänger unterbrochen",
         "I/O-Fehler 32: Verbindung zum Empfänger unterbrochen."},
        {"Datei nicht gefunden", "Datei nicht gefunden."},
        {"Lesen nach Dateiende (EOF)", "Lesen nach Dateiende (EOF)"},
        {"Schon da.", "Schon da."},
        {"Ende -", "Ende -"},
        {"Größe /", "Größe /."},
        {"schön", "schön."},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << "message \"" << c.message << "\"";
    }
}

}  // namespace
}  // namespace veradiroz
