// The work behind the window, driven without widgets.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <memory>
#include <optional>

#include "app/Application.h"
#include "work/BackgroundRun.h"
#include "work/EntryListModel.h"
#include "work/FileListModel.h"
#include "work/Session.h"
#include "main/StatusTexts.h"
#include "tst_support.h"
#include "veradiroz/entries.h"

using namespace veradiroz;
using namespace veradiroz::ui;
using veradiroz::ui::testing::ReadFile;
using veradiroz::ui::testing::WriteFile;

// Qt Test runs init() and cleanup() around each test and each data row, so every case starts with
// a new folder, a new session and the default entries. A test writes files, starts work on the
// session, waits with WaitIdle() and then looks at the stored outcome, the model and the bytes on
// disk. Slots ending in _data only fill the table for the test of the same name; the helpers are
// no slots, so they are not run as tests.
class TestSession : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addAndRecount();
    void manyFilesArriveInOrderWithTheirFailures();
    void aFolderIsAddedWithoutLinksLeadingOutOfIt_data();
    void aFolderIsAddedWithoutLinksLeadingOutOfIt();
    void conversionGoesPastAFailingFileAndSaysWhatItDid_data();
    void conversionGoesPastAFailingFileAndSaysWhatItDid();
    void convertWithoutEntriesDoesNothing();
    void noTextIsRefusedWhateverTheEncoding_data();
    void noTextIsRefusedWhateverTheEncoding();
    void undoPutsBackTheRun();
    void undoKeepsTheRunsCounts_data();
    void undoKeepsTheRunsCounts();
    void undoGoesOnPastAFileItCannotPutBack();
    void cancelStopsAfterTheFileUnderWay();
    void heldWorkWaitsBeforeItsNextFile();
    void aChangeOfRulesDuringWorkRecountsAfterIt();
    void removingRowsTellsTheViews();
    void theMoveToUtf8CountsConvertsAndUndoes();

private:
    QString File(const QString& name, const QByteArray& bytes);
    QString Pipe(const QString& name);
    // Keeps the event loop turning while it waits, so that signals queued for this thread are
    // delivered; a plain sleep would hold them back.
    void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!session_->Working(), 20000); }
    QStringList Counts() const;

    // Declared before the session so that, by the reverse order of destruction, the folder
    // outlives it even without cleanup().
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<QAbstractItemModelTester> filesTester_;
    std::unique_ptr<QAbstractItemModelTester> entriesTester_;
    // The latest outcome of each kind of work, empty until its signal has come. A test that runs
    // the same work twice must reset the value in between, or it may read the first outcome as the
    // second.
    std::optional<AddOutcome> added_;
    std::optional<RecountOutcome> recounted_;
    std::optional<ConversionOutcome> converted_;
    std::optional<UndoOutcome> undone_;
};

void TestSession::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    session_ = std::make_unique<Session>();
    // Every change of the models is checked against Qt's rules for models.
    filesTester_ = std::make_unique<QAbstractItemModelTester>(session_->Files());
    entriesTester_ = std::make_unique<QAbstractItemModelTester>(session_->CurrentList());
    // One test object serves all tests, so an outcome left from the last one would make a check
    // such as QVERIFY(added_) pass without any work done.
    added_.reset();
    recounted_.reset();
    converted_.reset();
    undone_.reset();
    // The session is new for each test, so the connections are made anew as well; they end with
    // the session.
    connect(session_.get(), &Session::Added, this, [this](const AddOutcome& o) { added_ = o; });
    connect(session_.get(), &Session::Recounted, this, [this](const RecountOutcome& o) { recounted_ = o; });
    connect(session_.get(), &Session::Converted, this, [this](const ConversionOutcome& o) { converted_ = o; });
    connect(session_.get(), &Session::Undone, this, [this](const UndoOutcome& o) { undone_ = o; });
    session_->CurrentList()->AddAll(DefaultEntries());
}

void TestSession::cleanup() {
    // The testers watch models reached through the session, so they go first. The folder goes
    // last, because its destructor deletes the files the session worked on.
    filesTester_.reset();
    entriesTester_.reset();
    session_.reset();
    dir_.reset();
}

// Returns the full path, the form in which AddPaths() gets it. A name may contain a subfolder,
// which the tests create beforehand.
QString TestSession::File(const QString& name, const QByteArray& bytes) {
    const QString path = dir_->filePath(name);
    WriteFile(path, bytes);
    return path;
}

QString TestSession::Pipe(const QString& name) {
    // Something that exists but is no file to read, also for root.
    const QString path = dir_->filePath(name);
    // QVERIFY cannot be used here, since it returns without a value; qFatal ends the whole run
    // instead. Lacking read permission would be no substitute for the pipe, as root can read such
    // a file anyway.
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) {
        qFatal("mkfifo failed");
    }
    return path;
}

// Crosses four kinds of content with four encoding choices, sixteen rows in all. The lengths are
// passed explicitly because the contents hold zero bytes, at which a plain C string would end.
void TestSession::noTextIsRefusedWhateverTheEncoding_data() {
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Each byte 0xE4 below is an "ä" to a chosen 8-bit encoding, and each
    // file would be rewritten if its bytes were taken as text.
    const std::pair<const char*, QByteArray> files[] = {
        {"program", QByteArray("\x7F"
                               "ELF\x02\x01\x01\x00\x00\xE4\x00",
                               11)},
        {"UTF-16LE without its mark", QByteArray("<\x00p\x00>\x00\xE4\x00", 8)},
        {"UTF-16LE with its mark", QByteArray("\xFF\xFE<\x00p\x00>\x00\xE4\x00", 10)},
        {"UTF-16BE with its mark", QByteArray("\xFE\xFF\x00<\x00p\x00>\x00\xE4", 10)},
    };
    const std::pair<const char*, EncodingChoice> encodings[] = {
        {"automatic", EncodingChoice::Automatic},
        {"Windows-1252", EncodingChoice::Windows1252},
        {"ISO-8859-15", EncodingChoice::Iso8859_15},
        {"UTF-8", EncodingChoice::Utf8},
    };
    for (const auto& [file, bytes] : files) {
        for (const auto& [name, encoding] : encodings) {
            // Under UTF-8 the lone 0xE4 is invalid UTF-8: refused all the same.
            const bool wide = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
            // The order of the cases matters: the UTF-8 choice gives its own message for all four
            // files, and only then does a byte order mark decide. The marked UTF-16BE file under
            // Windows-1252 is thus reported as "utf-16be", the unmarked UTF-16LE one as "Keine
            // Textdatei".
            const QString message = encoding == EncodingChoice::Utf8
                                        ? QStringLiteral("„Kodierung nicht unterstützt: utf-8 mit ungültigen Bytes“")
                                    : wide ? QStringLiteral("„Kodierung nicht unterstützt: %1“")
                                                 .arg(QLatin1String(bytes.startsWith("\xFF") ? "utf-16le" : "utf-16be"))
                                           : QStringLiteral("Keine Textdatei");
            // The choice travels as an int, which needs no registered metatype; the test casts it
            // back.
            QTest::addRow("%s, %s", file, name) << static_cast<int>(encoding) << bytes << message;
        }
    }
}

void TestSession::noTextIsRefusedWhateverTheEncoding() {
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // Set before any file is added, so the first count already uses the chosen encoding.
    SessionOptions options;
    options.encoding = static_cast<EncodingChoice>(encoding);
    session_->SetOptions(options);
    // A plain ASCII page with one place to replace. It shows that the refused file beside it stops
    // neither the counting nor the conversion.
    const QString page = File(QStringLiteral("page.html"), "(c)");
    const QString other = File(QStringLiteral("other.html"), bytes);
    session_->AddPaths({page, other});
    WaitIdle();
    QCOMPARE(Counts(), (QStringList{"1", "Fehler"}));
    QVERIFY(added_);
    QCOMPARE(added_->failures.size(), std::size_t{1});
    QCOMPARE(QString::fromUtf8(added_->failures[0].what()), message);

    QCOMPARE(session_->Convert(), Session::Start::Started);
    WaitIdle();
    QVERIFY(converted_);
    // Only page.html is written; the refused file must keep its bytes exactly, whatever encoding
    // was chosen.
    QCOMPARE(converted_->summary.filesWritten, std::size_t{1});
    QCOMPARE(ReadFile(other), bytes);
    // The viewer takes the rules from here: it refuses the file too.
    QVERIFY(session_->Rules().TextOnly());
}

// Reads the count column as a view would, one text per row from the top. A row that could not be
// counted gives "Fehler" instead of a number, which is why the tests compare strings.
QStringList TestSession::Counts() const {
    QStringList counts;
    const FileListModel* model = session_->Files();
    for (int row = 0; row < model->rowCount(); ++row) {
        counts << model->index(row, FileListModel::CountColumn).data().toString();
    }
    return counts;
}

void TestSession::addAndRecount() {
    const QString a = File(QStringLiteral("a.html"), "\xE4");
    const QString pipe = Pipe(QStringLiteral("pipe.html"));
    const QString missing = dir_->filePath(QStringLiteral("missing.html"));
    const QString b = File(QStringLiteral("b.html"), "\xE4\xE4");
    // Five paths, four of them different: the pipe and the missing file get rows too and count as
    // added, while the repeated a.html gets none and counts as skipped.
    session_->AddPaths({a, pipe, missing, b, a});
    WaitIdle();
    QVERIFY(added_);
    QCOMPARE(added_->added, std::size_t{4});
    QCOMPARE(added_->skipped, std::size_t{1});
    QVERIFY(!added_->cancelled);
    QCOMPARE(added_->failures.size(), std::size_t{2});
    // The failures come in the order of the rows, the pipe in row 1 before the missing file in row
    // 2.
    QCOMPARE(std::string(added_->failures[0].what()), std::string("Keine reguläre Datei"));
    QCOMPARE(std::string(added_->failures[1].what()), std::string("Datei nicht gefunden"));
    // The faults themselves reach the session, not only their texts.
    QCOMPARE(added_->failures[0].Fault(), veradiroz::FileFault::NotRegularFile);
    QCOMPARE(added_->failures[1].Fault(), veradiroz::FileFault::NotFound);
    QCOMPARE(Counts(), (QStringList{"1", "Fehler", "Fehler", "2"}));

    // A recount under other rules; the missing file now counts 0.
    session_->CurrentList()->Clear();
    // The entry is given in UTF-8 while the files hold the single byte 0xE4. The counts of 1 and 2
    // below show that the two are matched as characters, not as bytes.
    QVERIFY(session_->CurrentList()->AddOwn("\xC3\xA4", "ae") == AddResult::Added);
    session_->RulesChanged();
    WaitIdle();
    // afterRun tells a recount that follows a conversion from one caused by changed rules, as
    // here.
    QVERIFY(recounted_ && !recounted_->afterRun && !recounted_->cancelled);
    QCOMPARE(Counts(), (QStringList{"1", "Fehler", "0", "2"}));
    // Only the pipe fails this time, since the missing file has moved from "Fehler" to 0.
    QCOMPARE(recounted_->failures.size(), std::size_t{1});
}

void TestSession::aFolderIsAddedWithoutLinksLeadingOutOfIt_data() {
    QTest::addColumn<QStringList>("links");       // "name -> target" in the folder site
    QTest::addColumn<QStringList>("rows");        // as the list shows them
    QTest::addColumn<QStringList>("passedOver");  // below the folder site
    QTest::addColumn<QString>("status");
    const QStringList both = {"site/a.html", "site/sub/b.html"};
    const QString twoRows = QStringLiteral("2 Dateien, 2 Stellen");
    // The target is relative to the folder site, where the link lies, so "../other" leads out of
    // the added folder.
    QTest::newRow("a folder outside") << QStringList{"shared -> ../other"} << both << QStringList{"shared"}
                                      << twoRows + ", 1 Verknüpfung nicht gefolgt";
    // If the link to the root were followed, the walk would take in the whole file system.
    QTest::newRow("a page outside, the root")
        << QStringList{"evil.html -> ../other/o.html", "root -> /"} << both << QStringList{"evil.html", "root"}
        << twoRows + ", 2 Verknüpfungen nicht gefolgt";
    // The page in sub can be reached by two paths but is listed once, under the one through the
    // link, so the totals stay at two files and two places.
    QTest::newRow("a folder inside, as before")
        << QStringList{"in -> sub"} << QStringList{"site/a.html", "site/in/b.html"} << QStringList{} << twoRows;
}

void TestSession::aFolderIsAddedWithoutLinksLeadingOutOfIt() {
    QFETCH(QStringList, links);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, passedOver);
    QFETCH(QString, status);
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("site/sub")));
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("other")));
    File(QStringLiteral("site/a.html"), "\xE4");
    // Two places rather than one: if this page were taken in, the totals in the status text would
    // change from 2 to 4 places.
    File(QStringLiteral("other/o.html"), "\xE4\xE4");
    File(QStringLiteral("site/sub/b.html"), "\xE4");
    for (const QString& link : links) {
        // parts[0] is the name of the link and parts[1] its target. The target is stored as
        // written, and the system resolves it from the link's own folder.
        const QStringList parts = link.split(QStringLiteral(" -> "));
        QCOMPARE(::symlink(QFile::encodeName(parts[1]).constData(),
                           QFile::encodeName(dir_->filePath("site/" + parts[0])).constData()),
                 0);
    }
    session_->AddPaths({dir_->filePath(QStringLiteral("site"))});
    WaitIdle();
    QVERIFY(added_ && !added_->cancelled);
    QStringList shown;
    const FileListModel* model = session_->Files();
    for (int row = 0; row < model->rowCount(); ++row) {
        shown << model->index(row, FileListModel::NameColumn).data().toString();
    }
    QCOMPARE(shown, rows);
    QStringList names;
    // Only the last part of each path is compared, because the table names the links as they stand
    // directly below site.
    for (const FileFailure& link : added_->passedOver) {
        names << QFileInfo(QFile::decodeName(link.path.c_str())).fileName();
    }
    QCOMPARE(names, passedOver);
    // A link that was not followed is reported apart and is no failure.
    QVERIFY(added_->failures.empty());
    // Builds the status line from the outcome just received, so the wording for one link and for
    // several is checked along with the numbers.
    QCOMPARE(ListStatusText(session_->Files()->List().Totals(), added_->skipped, added_->cancelled,
                            added_->passedOver.size()),
             status);
}

void TestSession::manyFilesArriveInOrderWithTheirFailures() {
    // Past the first reports the rows come several at a time; the failures
    // among them, the last row one of them, keep their places.
    const int files = 4 * TBackgroundRun::kAhead + 3;
    QStringList paths;
    QStringList expected;
    for (int i = 0; i < files; ++i) {
        // Padded to three digits, so f007.html comes before f010.html by name as well as by
        // number.
        const QString name = QStringLiteral("f%1.html").arg(i, 3, 10, QLatin1Char('0'));
        // One failure lies well inside the list and one at its very end, where no later row
        // follows to push it through.
        if (i == TBackgroundRun::kAhead + 5 || i == files - 1) {
            paths << Pipe(name);
            expected << QStringLiteral("Fehler");
        } else {
            // The count repeats every seven files, so rows that changed places would mostly show a
            // wrong number. The extra 0xE4 sits in a comment and is not counted by default: a file
            // with i % 7 of 3 counts 3 now and 4 once comments are included.
            paths << File(name, QByteArray(i % 7, '\xE4') + "<!-- \xE4 -->");
            expected << QString::number(i % 7);
        }
    }
    session_->AddPaths(paths);
    WaitIdle();
    QVERIFY(added_ && !added_->cancelled);
    // Files that could not be counted are included here, as they have rows too.
    QCOMPARE(added_->added, static_cast<std::size_t>(files));
    QCOMPARE(Counts(), expected);
    QCOMPARE(added_->failures.size(), std::size_t{2});
    QCOMPARE(QFile::decodeName(added_->failures[0].Path().c_str()), paths[TBackgroundRun::kAhead + 5]);
    QCOMPARE(QFile::decodeName(added_->failures[1].Path().c_str()), paths[files - 1]);
    // The tooltip holds the full path, which ties each row to its file; equal counts alone could
    // hide a swap of two rows seven apart.
    for (int row = 0; row < files; ++row) {
        QCOMPARE(session_->Files()->index(row, FileListModel::NameColumn).data(Qt::ToolTipRole).toString(), paths[row]);
    }

    // Every row counted again, in comments too.
    SessionOptions options;
    options.walk.skipComments = false;
    // Setting other options starts the recount by itself; no call of RulesChanged() is needed.
    session_->SetOptions(options);
    WaitIdle();
    QVERIFY(recounted_ && !recounted_->cancelled);
    for (int i = 0; i < files; ++i) {
        if (expected[i] != QStringLiteral("Fehler")) {
            expected[i] = QString::number(i % 7 + 1);
        }
    }
    QCOMPARE(Counts(), expected);
    // The pipes are tried again and reported again, so a recount carries its own full list of
    // failures.
    QCOMPARE(recounted_->failures.size(), std::size_t{2});
}

void TestSession::conversionGoesPastAFailingFileAndSaysWhatItDid_data() {
    QTest::addColumn<int>("failing");     // the row of the bad file among four
    QTest::addColumn<bool>("duringRun");  // deleted after counting, or a pipe that cannot be counted
    // The first row, one in the middle and the last, so that files after, around and before the
    // failure are covered.
    for (const int row : {0, 1, 3}) {
        QTest::addRow("pipe in row %d", row) << row << false;
        QTest::addRow("file deleted before the run, row %d", row) << row << true;
    }
}

void TestSession::conversionGoesPastAFailingFileAndSaysWhatItDid() {
    QFETCH(int, failing);
    QFETCH(bool, duringRun);
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        // File i holds i + 1 places, so the total alone tells which file was left out.
        paths << (i == failing && !duringRun ? Pipe(QStringLiteral("pipe.html"))
                                             : File(QStringLiteral("f%1.html").arg(i), QByteArray(i + 1, '\xE4')));
    }
    session_->AddPaths(paths);
    WaitIdle();
    // Removed only after counting has ended, so the session still holds a good count and meets the
    // loss during the conversion.
    if (duringRun) {
        QVERIFY(QFile::remove(paths[failing]));
    }

    QCOMPARE(session_->Convert(), Session::Start::Started);
    WaitIdle();
    QVERIFY(converted_);
    const ConversionOutcome& outcome = *converted_;
    QCOMPARE(outcome.total, std::size_t{4});
    QCOMPARE(outcome.summary.filesWritten, std::size_t{3});
    QCOMPARE(outcome.Unchanged(), std::size_t{0});
    // Each file i holds i + 1 places.
    QCOMPARE(outcome.summary.placesReplaced, static_cast<std::uint64_t>(1 + 2 + 3 + 4 - (failing + 1)));
    // A file that already failed in counting is passed over and is no failure of the run; one that
    // vanished since is a failure and not passed over. notConverted holds the file in both cases,
    // with its own message.
    QCOMPARE(outcome.passedOver, std::size_t{duringRun ? 0u : 1u});
    QCOMPARE(outcome.summary.failures.size(), std::size_t{duringRun ? 1u : 0u});
    QCOMPARE(outcome.notConverted.size(), std::size_t{1});
    QCOMPARE(QFile::decodeName(outcome.notConverted[0].Path().c_str()), paths[failing]);
    QCOMPARE(std::string(outcome.notConverted[0].what()),
             std::string(duringRun ? "Datei nicht gefunden" : "Keine reguläre Datei"));
    for (int i = 0; i < 4; ++i) {
        if (i != failing) {
            QCOMPARE(ReadFile(paths[i]), QByteArray(i + 1, '\xE4').replace("\xE4", "&auml;"));
        }
    }
    // The recount after the run keeps the failed row failed.
    QVERIFY(recounted_ && recounted_->afterRun);
    QStringList counts(4, QStringLiteral("0"));
    // This differs from a recount after a change of rules, where a missing file shows 0, as in
    // addAndRecount().
    counts[failing] = QStringLiteral("Fehler");
    QCOMPARE(Counts(), counts);
    QVERIFY(session_->UndoAvailable());
}

void TestSession::convertWithoutEntriesDoesNothing() {
    const QString a = File(QStringLiteral("a.html"), "\xE4");
    session_->AddPaths({a});
    WaitIdle();
    session_->CurrentList()->Clear();
    // The refusal comes back as the return value and nothing is started, so there is no WaitIdle()
    // and no outcome to look at.
    QCOMPARE(session_->Convert(), Session::Start::NoEntries);
    QVERIFY(!session_->Working());
    QCOMPARE(ReadFile(a), QByteArray("\xE4"));
}

void TestSession::undoPutsBackTheRun() {
    const QString a = File(QStringLiteral("a.html"), "\xE4");
    const QString b = File(QStringLiteral("b.html"), "\xE4\xE4");
    const QString same = File(QStringLiteral("same.html"), "x");
    // A time far in the past with a part of a second, so that neither the time of the undo nor a
    // value rounded to seconds would pass.
    const QDateTime may2023(QDate(2023, 5, 2), QTime(10, 30, 15, 250));
    {
        // setFileTime() needs an open file. The block closes it again before the session reads the
        // page.
        QFile page(a);
        QVERIFY(page.open(QIODevice::ReadWrite) && page.setFileTime(may2023, QFileDevice::FileModificationTime));
    }
    session_->AddPaths({a, b, same});
    WaitIdle();
    session_->Convert();
    WaitIdle();
    QCOMPARE(converted_->summary.filesWritten, std::size_t{2});
    QCOMPARE(converted_->summary.filesUnchanged, std::size_t{1});
    QVERIFY(session_->UndoAvailable());

    // Changed by someone else after the run: undo must not overwrite this, so b.html is listed in
    // leftAlone and is neither restored nor a failure.
    WriteFile(b, "mine");
    session_->Undo();
    WaitIdle();
    QVERIFY(undone_);
    QCOMPARE(undone_->summary.filesRestored, std::size_t{1});
    QCOMPARE(undone_->summary.leftAlone, std::vector<std::string>{QFile::encodeName(b).toStdString()});
    QVERIFY(undone_->summary.failures.empty());
    QCOMPARE(QFileInfo(a).lastModified(), may2023);
    QCOMPARE(ReadFile(a), QByteArray("\xE4"));
    QCOMPARE(ReadFile(b), QByteArray("mine"));
    // A file left alone does not keep the run undoable; a file that could not be put back does, as
    // undoGoesOnPastAFileItCannotPutBack() shows.
    QVERIFY(!session_->UndoAvailable());
    // Counted from what is on disk now: a.html has its place back, and "mine" holds none.
    QCOMPARE(Counts(), (QStringList{"1", "0", "0"}));
}

namespace {

// Sets or clears the immutable flag of a folder; false where that cannot be
// done (no privilege, a file system without inode flags).
bool SetImmutable(const QString& folder, bool on) {
    // Nothing is written through the descriptor, so read access is enough; O_DIRECTORY makes the
    // call fail for a path that is no folder.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // The present flags are read first and only one bit is changed, so other flags of the folder
    // survive. If reading fails, the "done &&" below keeps the made-up value 0 from being set.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

}  // namespace

// A file that cannot be put back (its folder locked meanwhile) is named,
// the files after it are still put back, and it stays undoable.
void TestSession::undoKeepsTheRunsCounts_data() {
    QTest::addColumn<bool>("changeOptions");
    // Whether the undo is followed by a count of the files, seen through the Busy signal.
    QTest::addColumn<bool>("readAgain");
    // Reading the files again would set the access times undo put back.
    QTest::newRow("nothing changed since the run") << false << false;
    // The counts from before the run were taken under other rules, so they can no longer simply be
    // put back.
    QTest::newRow("an option changed since the run") << true << true;
}

void TestSession::undoKeepsTheRunsCounts() {
    QFETCH(bool, changeOptions);
    QFETCH(bool, readAgain);
    const QString a = File(QStringLiteral("a.html"), "\xE4\xE4");
    const QString b = File(QStringLiteral("b.html"), "x");
    session_->AddPaths({a, b});
    WaitIdle();
    const QStringList before = Counts();
    session_->Convert();
    WaitIdle();
    QCOMPARE(Counts(), (QStringList{"0", "0"}));
    if (changeOptions) {
        SessionOptions options = session_->Options();
        // Neither file contains a comment, so the numbers stay the same under both settings and
        // "before" remains the right expectation.
        options.walk.skipComments = !options.walk.skipComments;
        session_->SetOptions(options);
        WaitIdle();
    }
    // Connected only now, so the list holds just the work the undo sets off and not the counting
    // done before it.
    QList<Session::Work> works;
    const QMetaObject::Connection busy =
        connect(session_.get(), &Session::Busy, this, [&works](Session::Work work) { works << work; });
    session_->Undo();
    WaitIdle();
    // The lambda refers to a local list while the session lives on until cleanup(). The connection
    // is cut before the checks, any of which may leave the function early.
    disconnect(busy);
    QCOMPARE(ReadFile(a), QByteArray("\xE4\xE4"));
    QCOMPARE(Counts(), before);
    QCOMPARE(works.contains(Session::Work::Counting), readAgain);
}

void TestSession::undoGoesOnPastAFileItCannotPutBack() {
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("locked")));
    const QString locked = dir_->filePath(QStringLiteral("locked"));
    const QString a = File(QStringLiteral("locked/a.html"), "\xE4");
    const QString b = File(QStringLiteral("b.html"), "\xE4\xE4");
    session_->AddPaths({a, b});
    WaitIdle();
    session_->Convert();
    WaitIdle();
    QCOMPARE(converted_->summary.filesWritten, std::size_t{2});
    // An immutable folder lets no entry be created, renamed or removed, not even by root, whom
    // permission bits would not stop. Skipping is harmless here, as nothing has been locked.
    if (!SetImmutable(locked, true)) {
        QSKIP("cannot make a folder immutable here (needs root and inode flags)");
    }
    session_->Undo();
    WaitIdle();
    // Unlocked before any check: a failing check returns at once, and a folder still locked could
    // not be deleted by cleanup().
    const bool unlocked = SetImmutable(locked, false);
    QVERIFY(unlocked);
    QVERIFY(undone_);
    // a.html comes first and fails, yet b.html after it is restored.
    QCOMPARE(undone_->summary.filesRestored, std::size_t{1});
    QCOMPARE(ReadFile(b), QByteArray("\xE4\xE4"));
    QCOMPARE(ReadFile(a), QByteArray("&auml;"));
    QCOMPARE(undone_->notRestored.size(), std::size_t{1});
    QCOMPARE(QFile::decodeName(undone_->notRestored[0].Path().c_str()), a);
    QCOMPARE(std::string(undone_->notRestored[0].what()), std::string("Dateizugriff verweigert"));
    QCOMPARE(undone_->notRestored[0].Fault(), veradiroz::FileFault::AccessDenied);
    QVERIFY(session_->UndoAvailable());

    // Without this, the checks below could be met by the outcome of the first undo.
    undone_.reset();
    session_->Undo();
    WaitIdle();
    QVERIFY(undone_);
    // The second undo handles only the file still outstanding; b.html is not counted as restored
    // again.
    QCOMPARE(undone_->summary.filesRestored, std::size_t{1});
    QCOMPARE(ReadFile(a), QByteArray("\xE4"));
    QVERIFY(!session_->UndoAvailable());
}

void TestSession::cancelStopsAfterTheFileUnderWay() {
    // Enough files that the work cannot run past the cancel to the end.
    const int files = 3 * TBackgroundRun::kAhead;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        paths << File(QStringLiteral("f%1.html").arg(i, 3, 10, QLatin1Char('0')), "\xE4");
    }
    session_->AddPaths(paths);
    WaitIdle();
    bool cancelled = false;
    // Cancels from within a progress report, while the run is under way. The flag makes sure that
    // this happens once, even if another report carries the number 2.
    connect(session_.get(), &Session::Progressed, this, [&](qulonglong done, qulonglong) {
        if (done == 2 && !cancelled) {
            cancelled = true;
            session_->Cancel();
        }
    });
    session_->Convert();
    WaitIdle();
    const ConvertSummary& summary = converted_->summary;
    QVERIFY(summary.cancelled);
    QVERIFY(summary.failures.empty());
    const auto written = static_cast<int>(summary.filesWritten);
    // The exact number depends on timing, as more files may be finished before the cancel takes
    // effect. At least the two reported ones are written, and not all of them.
    QVERIFY2(written >= 2 && written < files, qPrintable(QString::number(written)));
    // Each file holds one place, so places and files must agree.
    QCOMPARE(summary.placesReplaced, static_cast<std::uint64_t>(written));
    for (int i = 0; i < files; ++i) {
        // The written files form an unbroken run from the start of the list; each later file still
        // has its old content, and none is left half done.
        QCOMPARE(ReadFile(paths[i]), QByteArray(i < written ? "&auml;" : "\xE4"));
    }
}

void TestSession::heldWorkWaitsBeforeItsNextFile() {
    const int files = 3 * TBackgroundRun::kAhead;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        paths << File(QStringLiteral("f%1.html").arg(i, 3, 10, QLatin1Char('0')), "\xE4");
    }
    // Set up before the hold, so the signal cannot be missed.
    QSignalSpy held(session_.get(), &Session::Held);
    // Held before it starts, the work waits after the file under way.
    session_->Hold(true);
    session_->AddPaths(paths);
    QTRY_VERIFY_WITH_TIMEOUT(held.count() == 1, 20000);
    QVERIFY(session_->Working());
    // At most the file that was under way may have arrived; without the hold the rows would go on
    // filling.
    QVERIFY(session_->Files()->rowCount() <= 1);
    session_->Hold(false);
    WaitIdle();
    QVERIFY(added_ && !added_->cancelled);
    QCOMPARE(added_->added, static_cast<std::size_t>(files));

    // Held while the window takes in the second file, the conversion waits
    // at the next: the first reports cannot run past the one under way; a
    // cancel ends the wait and the work.
    held.clear();
    // Connected after the adding has finished, so it sees the reports of the conversion. Once Held
    // has been signalled, the handler does not hold the work again.
    connect(session_.get(), &Session::Progressed, this, [&](qulonglong done, qulonglong) {
        if (done == 2 && held.isEmpty()) {
            session_->Hold(true);
        }
    });
    session_->Convert();
    QTRY_VERIFY_WITH_TIMEOUT(held.count() == 1, 20000);
    QVERIFY(session_->Working());
    // Cancel before release: the other way round, the work could convert further files in between.
    session_->Cancel();
    session_->Hold(false);
    WaitIdle();
    QVERIFY(converted_ && converted_->summary.cancelled);
    const auto written = static_cast<int>(converted_->summary.filesWritten);
    // Two is the least, since two files were reported; the upper bound shows that the work did not
    // run on through the list while held.
    QVERIFY2(written >= 2 && written <= TBackgroundRun::kAhead, qPrintable(QString::number(written)));
    for (int i = 0; i < files; ++i) {
        QCOMPARE(ReadFile(paths[i]), QByteArray(i < written ? "&auml;" : "\xE4"));
    }
}

void TestSession::aChangeOfRulesDuringWorkRecountsAfterIt() {
    const QString a = File(QStringLiteral("a.html"), "\xE4 <!-- \xE4 -->");
    session_->AddPaths({a});
    // The work counts as running as soon as AddPaths() returns, so the options below change in the
    // middle of it.
    QVERIFY(session_->Working());
    SessionOptions options;
    options.walk.skipComments = false;
    session_->SetOptions(options);
    WaitIdle();
    // The file counts 1 under the old rules and 2 once its comment is included. The check is
    // repeated for a while, so it does not matter if the session looks idle between the adding and
    // the recount.
    QTRY_COMPARE(Counts(), QStringList{"2"});
    QVERIFY(recounted_);
}

void TestSession::removingRowsTellsTheViews() {
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        // File i holds i places, so the counts that remain name the rows that were kept.
        paths << File(QStringLiteral("f%1.html").arg(i), QByteArray(i, '\xE4'));
    }
    session_->AddPaths(paths);
    WaitIdle();
    QSignalSpy removed(session_->Files(), &QAbstractItemModel::rowsRemoved);
    // Neither sorted nor all valid: with six rows, 9 lies past the end and must be ignored. Rows 1
    // and 2 go together and row 4 alone, which makes two signals.
    const std::size_t rows[] = {4, 1, 2, 9};
    session_->RemoveRows(rows);
    QCOMPARE(Counts(), (QStringList{"0", "3", "5"}));
    // Neighbouring rows go in one step.
    QCOMPARE(removed.size(), 2);
}

void TestSession::theMoveToUtf8CountsConvertsAndUndoes() {
    // The literal is split after \xDF because the next letter, "e", is a hex digit and would be
    // read as part of the escape.
    const QByteArray latin(
        "<meta charset=\"windows-1252\">\r\n<form><p>Gr\xF6\xDF"
        "e &auml;</p></form>\r\n");
    const QByteArray ready("<meta charset=\"utf-8\"><p>\xC3\xA4</p>");
    // Holds a valid two-byte "ä" and then a lone 0xE4, so it is neither clean UTF-8 nor plain
    // 8-bit text and is refused unless repair is asked for.
    const QByteArray mixed("<meta charset=\"utf-8\"><p>\xC3\xA4 \xE4</p>");
    const QStringList paths = {File(QStringLiteral("a.html"), latin), File(QStringLiteral("b.html"), ready),
                               File(QStringLiteral("m.html"), mixed)};
    session_->AddPaths(paths);
    WaitIdle();
    SessionOptions options = session_->Options();
    options.job = SessionJob::ToUtf8;
    options.utf8.decodeEntities = true;
    session_->SetOptions(options);
    WaitIdle();
    // The declaration, the run "öß" and the reference; nothing; refused.
    QCOMPARE(Counts(), (QStringList{QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("Fehler")}));

    // No entries are needed for this job.
    session_->CurrentList()->Clear();
    QCOMPARE(session_->Convert(), Session::Start::Started);
    WaitIdle();
    QVERIFY(converted_);
    // The three files end in three different ways: a.html is written, b.html needs no change, and
    // m.html is passed over because its count had failed.
    QCOMPARE(converted_->summary.filesWritten, std::size_t{1});
    QCOMPARE(converted_->Unchanged(), std::size_t{1});
    QCOMPARE(converted_->passedOver, std::size_t{1});
    // One file is listed here, and a.html is the only page with a form.
    QCOMPARE(converted_->sendsNonAscii.size(), std::size_t{1});
    // The declaration, the two raw bytes and the reference have changed; the line ends stay CR LF.
    QCOMPARE(ReadFile(paths[0]), QByteArray("<meta charset=\"utf-8\">\r\n<form><p>Gr\xC3\xB6\xC3\x9F"
                                            "e \xC3\xA4</p></form>\r\n"));
    QCOMPARE(ReadFile(paths[1]), ready);
    QCOMPARE(ReadFile(paths[2]), mixed);
    QCOMPARE(Counts(), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("Fehler")}));

    // Repaired on request, and the whole run undone byte for byte.
    options.utf8.repairMixed = true;
    session_->SetOptions(options);
    WaitIdle();
    // Only the lone 0xE4 counts as a place. The repair is counted but not carried out, so the undo
    // below still concerns the first run.
    QCOMPARE(Counts()[2], QStringLiteral("1"));
    session_->Undo();
    WaitIdle();
    QCOMPARE(ReadFile(paths[0]), latin);
    QCOMPARE(ReadFile(paths[1]), ready);
}

// Written out instead of using a QTEST macro because the tests run under the program's own
// application class. It is created before the test object and so outlives it, and with it any
// session.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session.moc"
