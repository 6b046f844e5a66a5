/*
 * Checks the German sentences that the text functions behind StatusTexts.h build from counts,
 * failures and paths. Each slot has a twin ending in _data that fills a table with inputs and the
 * exact text expected. Qt Test runs the slot once per row; the slot fetches the columns by name,
 * calls one text function and compares. The outcomes are made up in memory, so paths such as
 * /w/f0.html need not exist.
 */
#include <QTest>

#include <cerrno>

#include <string>
#include <vector>

#include "main/StatusTexts.h"
#include "veradiroz/file_error.h"

using namespace veradiroz;
using namespace veradiroz::ui;

// Table columns pass their values through Qt's meta-type system, which these declarations make the
// types known to. The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(veradiroz::ListTotals)
Q_DECLARE_METATYPE(veradiroz::ui::ConversionOutcome)
Q_DECLARE_METATYPE(veradiroz::UndoSummary)

namespace {

// Makes n "not found" failures with numbered paths: Failures(2) holds /w/f0.html and /w/f1.html,
// and 0 gives an empty list. The expected texts of failureBlocks rely on this numbering.
std::vector<FileError> Failures(int n) {
    std::vector<FileError> failures;
    for (int i = 0; i < n; ++i) {
        failures.push_back(FileError(FileFault::NotFound).WithPath("/w/f" + std::to_string(i) + ".html"));
    }
    return failures;
}

// The rows passed over are counted within unchanged, not beside it, so total leaves them out of
// its sum. Converted(0, 3, 0, 2, 0, false) stands for three rows, two of them never tried, and has
// a total of 3.
ConversionOutcome Converted(std::size_t written, std::size_t unchanged, std::uint64_t places, std::size_t passedOver,
                            int failed, bool cancelled) {
    ConversionOutcome outcome;
    outcome.summary.filesWritten = written;
    outcome.summary.filesUnchanged = unchanged;
    outcome.summary.placesReplaced = places;
    outcome.summary.cancelled = cancelled;
    outcome.passedOver = passedOver;
    outcome.notConverted = Failures(failed);
    outcome.total = written + unchanged + static_cast<std::size_t>(failed);
    return outcome;
}

}  // namespace

class TestStatusTexts : public QObject {
    Q_OBJECT

private slots:
    void listStatus_data();
    void listStatus();
    void conversionStatus_data();
    void conversionStatus();
    void undoStatus_data();
    void undoStatus();
    void failureBlocks_data();
    void failureBlocks();
    void leftAlone_data();
    void leftAlone();
    void startNotice_data();
    void startNotice();
};

// The values streamed into a row must follow the order and the types of the columns, which Qt Test
// checks while it fills the table. That is why the counts are written as 0ull for qulonglong.
void TestStatusTexts::listStatus_data() {
    QTest::addColumn<ListTotals>("totals");
    QTest::addColumn<qulonglong>("skipped");
    QTest::addColumn<qulonglong>("passedOver");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty list") << ListTotals{0, 0, 0} << 0ull << 0ull << false
                                << QStringLiteral("0 Dateien, 0 Stellen");
    QTest::newRow("one of each in the singular")
        << ListTotals{1, 1, 0} << 0ull << 0ull << false << QStringLiteral("1 Datei, 1 Stelle");
    QTest::newRow("failures are named only when there are some")
        << ListTotals{2, 1, 1} << 0ull << 0ull << false << QStringLiteral("2 Dateien, 1 Stelle, 1 Fehler");
    QTest::newRow("duplicates passed over") << ListTotals{3, 12, 0} << 2ull << 0ull << false
                                            << QStringLiteral("3 Dateien, 12 Stellen, 2 doppelte übersprungen");
    QTest::newRow("one link passed over") << ListTotals{1, 0, 0} << 0ull << 1ull << false
                                          << QStringLiteral("1 Datei, 0 Stellen, 1 Verknüpfung nicht gefolgt");
    QTest::newRow("everything, cancelled last")
        << ListTotals{5, 7, 2} << 1ull << 3ull << true
        << QStringLiteral(
               "5 Dateien, 7 Stellen, 2 Fehler, 1 doppelte übersprungen, 3 Verknüpfungen nicht gefolgt, abgebrochen");
}

void TestStatusTexts::listStatus() {
    QFETCH(ListTotals, totals);
    QFETCH(qulonglong, skipped);
    QFETCH(qulonglong, passedOver);
    QFETCH(bool, cancelled);
    QFETCH(QString, text);
    // The call takes cancelled before passedOver, the reverse of the table's order. C++ converts
    // between bool and integers silently, so a swap here would show up only in the texts.
    QCOMPARE(ListStatusText(totals, skipped, cancelled, passedOver), text);
}

void TestStatusTexts::conversionStatus_data() {
    QTest::addColumn<ConversionOutcome>("outcome");
    QTest::addColumn<QString>("text");

    QTest::newRow("singular") << Converted(1, 1, 1, 0, 0, false)
                              << QStringLiteral("1 Datei geändert, 1 unverändert, 0 Fehler, 1 Stelle ersetzt");
    QTest::newRow("plural with failures")
        << Converted(3, 1, 5, 0, 2, false)
        << QStringLiteral("3 Dateien geändert, 1 unverändert, 2 Fehler, 5 Stellen ersetzt");
    // Rows that could not be counted were never tried: they are not "unverändert".
    QTest::newRow("rows passed over are not unchanged")
        << Converted(0, 3, 0, 2, 0, false)
        << QStringLiteral("0 Dateien geändert, 1 unverändert, 0 Fehler, 0 Stellen ersetzt");
    // One row unchanged less three passed over would fall below zero, and in unsigned counts wrap
    // round to a huge number. The text has to stop at 0.
    QTest::newRow("a stopped run may not reach the rows passed over")
        << Converted(2, 1, 4, 3, 0, true)
        << QStringLiteral("2 Dateien geändert, 0 unverändert, 0 Fehler, 4 Stellen ersetzt, abgebrochen");
}

void TestStatusTexts::conversionStatus() {
    QFETCH(ConversionOutcome, outcome);
    QFETCH(QString, text);
    QCOMPARE(ConversionStatusText(outcome), text);
}

void TestStatusTexts::undoStatus_data() {
    QTest::addColumn<UndoSummary>("summary");
    QTest::addColumn<QString>("text");

    UndoSummary one;
    one.filesRestored = 1;
    QTest::newRow("singular") << one << QStringLiteral("1 Datei wiederhergestellt, 0 belassen, 0 Fehler");
    UndoSummary some;
    some.filesRestored = 4;
    // Only the number of paths enters the sentence, two here; the paths themselves are the
    // business of LeftAloneText.
    some.leftAlone = {"/w/a.html", "/w/b.html"};
    QTest::newRow("files left alone") << some << QStringLiteral("4 Dateien wiederhergestellt, 2 belassen, 0 Fehler");
    UndoSummary failed;
    failed.filesRestored = 2;
    failed.failures = {FileError(FileFault::DiskFull, ENOSPC), FileError(FileFault::DiskFull, ENOSPC)};
    QTest::newRow("files that could not be put back")
        << failed << QStringLiteral("2 Dateien wiederhergestellt, 0 belassen, 2 Fehler");
}

void TestStatusTexts::undoStatus() {
    QFETCH(UndoSummary, summary);
    QFETCH(QString, text);
    QCOMPARE(UndoStatusText(summary), text);
}

void TestStatusTexts::failureBlocks_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("text");

    QTest::newRow("none") << 0 << QString();
    QTest::newRow("one, with the period rule and its file") << 1 << QStringLiteral("Datei nicht gefunden.\n/w/f0.html");
    QString ten;
    for (int i = 0; i < 10; ++i) {
        // The first arg fills %1, the separator, and the second fills %2, the number. The first
        // block gets no separator, so the text neither starts nor ends with an empty line.
        ten += QStringLiteral("%1Datei nicht gefunden.\n/w/f%2.html").arg(i == 0 ? "" : "\n\n").arg(i);
    }
    QTest::newRow("as many as are shown") << 10 << ten;
    // Ten blocks are written out and the others only counted: 12 failures leave 12 - 10 = 2.
    QTest::newRow("the rest counted") << 12 << ten + QStringLiteral("\n\nund 2 weitere");
}

void TestStatusTexts::failureBlocks() {
    QFETCH(int, failures);
    QFETCH(QString, text);
    QCOMPARE(FailureBlocks(Failures(failures)), text);
}

void TestStatusTexts::leftAlone_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("text");

    const QString head = QStringLiteral("Seit der Umwandlung geändert und daher belassen:");
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("one") << 1 << head + QStringLiteral("\n/w/f0.html");
    QString ten = head;
    for (int i = 0; i < 10; ++i) {
        ten += QStringLiteral("\n/w/f%1.html").arg(i);
    }
    QTest::newRow("as many as are shown") << 10 << ten;
    // Paths follow each other on single lines here, without the empty line between failure blocks.
    // With 11 files one is left over, and "weitere" stays the same for one as for several.
    QTest::newRow("the rest counted") << 11 << ten + QStringLiteral("\nund 1 weitere");
}

void TestStatusTexts::leftAlone() {
    QFETCH(int, files);
    QFETCH(QString, text);
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        paths.push_back("/w/f" + std::to_string(i) + ".html");
    }
    QCOMPARE(LeftAloneText(paths), text);
}

void TestStatusTexts::startNotice_data() {
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QStringList>("passedOver");
    QTest::addColumn<QString>("text");

    const QString head = QStringLiteral("Gespeicherte Einträge ohne Suchtext oder ohne „-->“ wurden übergangen:");
    QTest::newRow("nothing to say") << QString() << QStringList() << QString();
    QTest::newRow("settings not kept") << QStringLiteral("Einstellungen werden nicht gespeichert.") << QStringList()
                                       << QStringLiteral("Einstellungen werden nicht gespeichert.");
    QTest::newRow("entries passed over, each on its line")
        << QString() << QStringList{"-->&auml;", "ä&auml;"} << head + QStringLiteral("\n-->&auml;\nä&auml;");
    // The line feed belongs between the two parts only: a problem alone or entries alone must not
    // gain an empty line.
    QTest::newRow("both, the problem first")
        << QStringLiteral("Fehler.") << QStringList{"x"} << QStringLiteral("Fehler.\n") + head + QStringLiteral("\nx");
}

void TestStatusTexts::startNotice() {
    QFETCH(QString, problem);
    QFETCH(QStringList, passedOver);
    QFETCH(QString, text);
    std::vector<ReplacementEntry> entries;
    for (const QString& entry : passedOver) {
        // Entries are held as UTF-8, which is what toStdString gives.
        entries.push_back(entry.toStdString());
    }
    QCOMPARE(StartNoticeText(problem, entries), text);
}

// This main creates a QCoreApplication, enough for building strings, so the test runs without a
// display.
QTEST_GUILESS_MAIN(TestStatusTexts)
#include "tst_statustexts.moc"
