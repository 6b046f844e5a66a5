#include <gtest/gtest.h>

#include <cerrno>

#include "veradiroz/file_error.h"

namespace veradiroz {
namespace {

TEST(FileError, ErrnoMapsToCodeAndMessage) {
    struct Case {
        int err;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {ENOENT, 2, "Datei nicht gefunden"},
        {ENOTDIR, 3, "Ungültiger Dateiname"},
        {ENAMETOOLONG, 3, "Ungültiger Dateiname"},
        {ELOOP, 3, "Ungültiger Dateiname"},
        {EINVAL, 3, "Ungültiger Dateiname"},
        {EMFILE, 4, "Zu viele Dateien geöffnet"},
        {ENFILE, 4, "Zu viele Dateien geöffnet"},
        {EACCES, 5, "Dateizugriff verweigert"},
        {EPERM, 5, "Dateizugriff verweigert"},
        {EROFS, 5, "Dateizugriff verweigert"},
        {EISDIR, 5, "Dateizugriff verweigert"},
        {ETXTBSY, 5, "Dateizugriff verweigert"},
        {ENOSPC, 101, "Kapazität der Diskette/Festplatte erschöpft"},
        {EDQUOT, 101, "Kapazität der Diskette/Festplatte erschöpft"},
        {EFBIG, 101, "Kapazität der Diskette/Festplatte erschöpft"},
        {EPIPE, 32, "I/O-Fehler 32"},
        // Unmapped errno values equal to tabled codes keep the generic text.
        {EIO, 5, "I/O-Fehler 5"},
        {ENETDOWN, 100, "I/O-Fehler 100"},
    };
    for (const auto& c : cases) {
        const FileError e = FileError::FromErrno(c.err);
        EXPECT_EQ(e.Code(), c.code) << "errno " << c.err;
        EXPECT_STREQ(e.what(), c.message) << "errno " << c.err;
    }
}

TEST(FileError, CodeMessages) {
    EXPECT_EQ(FileErrorMessage(100), "Lesen nach Dateiende (EOF)");
    EXPECT_EQ(FileErrorMessage(106), "Ungültige numerische Eingabe");
    EXPECT_EQ(FileErrorMessage(32), "I/O-Fehler 32");
}

TEST(ErrorBoxText, AppendsAPeriodAfterCharactersAboveThePeriod) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"I/O-Fehler 32", "I/O-Fehler 32."},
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
