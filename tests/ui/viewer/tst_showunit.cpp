/*
 * Drives a real viewer window over small files in a temporary folder and checks what a user would
 * see: text, marks, selection, index, status and error boxes. Most slots build a Viewer, set its
 * entries, options and encoding, write a file and then show it, because the form asks for its
 * rules at the showing. Show returns with the window open, while ShowModal runs a callback from
 * inside the modal loop. The slots on loading and background runs hold the worker thread with
 * semaphores or a condition variable, so the order of events is fixed and not left to timing. The
 * program's own main installs an application object that counts exceptions reaching the event
 * dispatch.
 */
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QStyle>
#include <QTemporaryDir>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/Application.h"
#include "viewer/ShowUnit.h"
#include "viewer/TextView.h"
#include "viewer/ViewerMarks.h"
#include "viewer/ViewerText.h"
#include "viewer/ViewerFile.h"
#include "work/BackgroundRun.h"
#include "veradiroz/to_utf8.h"
#include "veradiroz/cp1252.h"
#include "veradiroz/entries.h"
#include "veradiroz/files.h"
#include "walk/walks.h"

using veradiroz::MatchRules;
using veradiroz::ReplacementEntry;
using veradiroz::ViewMatch;
using veradiroz::ui::TextView;
using veradiroz::ui::TShowForm;

namespace {

// An entry is the search text, the arrow and the replacement. The search text here is the single
// Windows-1252 byte 0xE4, so the constant has to pass through Cp1252ToUtf8 before it goes into a
// list of entries.
const char* const kAuml = "\xE4-->&auml;";

// Gives the matches as "offset=length", so that a failed comparison prints readable text: "2=3" is
// a match of three bytes at offset 2.
QStringList Records(const std::vector<ViewMatch>& list) {
    QStringList records;
    for (const auto& m : list) {
        records << QString::fromStdString(veradiroz::FormatViewMatch(m));
    }
    return records;
}

// Every red range of the view as "line:start+length".
QStringList RedRanges(const TextView* view) {
    QStringList ranges;
    for (std::uint64_t line = 0; line < view->Text().LineCount(); ++line) {
        // LineMarks gives the marks the view holds at the moment, whatever their colour, so the
        // preview's marks come out of this function too. Lines count from 0 and offsets from the
        // start of their line.
        for (const auto& range : view->LineMarks(line)) {
            ranges << QStringLiteral("%1:%2+%3").arg(line).arg(range.offset).arg(range.length);
        }
    }
    return ranges;
}

// Counts the errors that reach Qt's event dispatch instead of the error box.
class CountingApplication : public veradiroz::ui::TApplication {
public:
    using TApplication::TApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            // The call names QApplication and not the direct base, so no override in between can
            // deal with the exception before it is counted here. Returning false tells Qt that the
            // event was not handled.
            return QApplication::notify(receiver, event);
        } catch (...) {
            ++escaped;
            return false;
        }
    }
    // The count only grows and belongs to the class, not to a test. A test therefore notes the
    // value first and compares with it at the end.
    static inline int escaped = 0;
};

// Presses OK on every error box that comes up and keeps its text.
class ErrorBoxAnswerer : public QObject {
public:
    // A message box runs its own event loop and would hold the test until someone answers it. The
    // timer fires inside that loop. The object has to exist before the action that may raise a
    // box, and has to live until that action is over.
    ErrorBoxAnswerer() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // The viewer itself can be the active modal window; the cast leaves it alone and lets
            // only message boxes through. Such a box needs an OK button, as the click goes
            // straight to it.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start(10);
    }
    QStringList texts;

private:
    QTimer timer_;
};

// A viewer over files in a temporary folder, with a current list the test sets.
struct Viewer {
    Viewer() {
        // The source builds the rules anew from the members at each call, so a test may change
        // entries, options or encoding between two showings without telling the form. It holds a
        // pointer to this Viewer, which must therefore stay where it is.
        form.SetRulesSource([this] { return MatchRules(entries, options, encoding); });
        // A showing finishes its loading before it returns, however busy
        // the machine: the tests look at the result right after it.
        form.SetLoadWait(std::chrono::minutes(10));
    }
    // Without a name the file is page.html, and a second Write under the same name replaces the
    // first. A test that needs two files at once has to name them.
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("page.html")) {
        const QString path = dir.filePath(name);
        QFile file(path);
        // A short write counts as a failure too: a test on half a file would report the wrong
        // thing. qFatal ends the whole program.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }
    // The tests write entries as Windows-1252 bytes; the engine takes UTF-8.
    void SetEntries(const QByteArrayList& list) {
        entries.clear();
        for (const auto& e : list) {
            entries.push_back(veradiroz::Cp1252ToUtf8(e.toStdString()));
        }
    }
    void Show(const QString& path) {
        // Closing the form empties FileName, so the path has to be set again for each showing, and
        // before FormShow, which loads that file.
        form.FileName = path;
        form.FormShow();
        form.show();
    }
    // Shows path as the main window does, runs whileShown once the viewer
    // is up, and closes it if whileShown did not.
    void ShowModal(const QString& path, const std::function<void()>& whileShown) {
        form.FileName = path;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() == &form) {
                // The timer stops before the callback runs. A callback that processes events, as a
                // waiting check does, would otherwise let the timer fire again and start the
                // callback a second time within the first.
                poll.stop();
                whileShown();
                form.close();
            }
        });
        poll.start(10);
        // Does not return until the viewer is closed, which is why the timer had to be started
        // before. If the file is refused before the window opens, whileShown never runs, so a test
        // that depends on it must note that it ran.
        form.ShowModal();
    }
    template <typename T>
    T* Child(const char* name) {
        // findChild gives null both for an unknown name and for a child of another type. Ending
        // the program here spares the callers a null check.
        auto* child = form.findChild<T*>(QString::fromLatin1(name));
        if (child == nullptr) {
            qFatal("no child %s", name);
        }
        return child;
    }
    TextView* Edit() { return Child<TextView>("Edit"); }
    QString Index() { return Child<QLineEdit>("IndexEdit")->text(); }
    QString Status() { return Child<QLabel>("StatusText")->text(); }
    // F, P, N and L are the four steps through the matches. Any other letter presses the exit
    // button; the tests use E for it.
    void Click(QChar button) {
        const char* name = button == u'F'   ? "FirstButton"
                           : button == u'P' ? "PrevButton"
                           : button == u'N' ? "NextButton"
                           : button == u'L' ? "LastButton"
                                            : "ExitButton";
        QTest::mouseClick(Child<QToolButton>(name), Qt::LeftButton);
    }
    // Enabled state of First, Prev, Next, Last and the index field.
    QString Enabled() {
        QString flags;
        for (const char* name : {"FirstButton", "PrevButton", "NextButton", "LastButton"}) {
            flags += Child<QToolButton>(name)->isEnabled() ? u'1' : u'0';
        }
        return flags + (Child<QLineEdit>("IndexEdit")->isEnabled() ? u'1' : u'0');
    }

    QTemporaryDir dir;
    std::vector<ReplacementEntry> entries{veradiroz::Cp1252ToUtf8(kAuml)};
    // Comments are skipped, script text is not, and line ends become CR LF. The last choice
    // decides the offsets expected below: a bare LF in the file counts as two bytes, so in
    // "\n\n\xE4" the match stands at 4 and not at 2.
    veradiroz::WalkOptions options{true, false, veradiroz::LineEnds::CrLf};
    veradiroz::EncodingChoice encoding = veradiroz::EncodingChoice::Windows1252;
    // The form comes last so that it is destroyed first. Its rules source reads the members above,
    // and the file it shows lies in dir.
    TShowForm form;
};

}  // namespace

class TestShowUnit : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void offsetMap_data();
    void offsetMap();

    void startsEmpty();
    void showing_data();
    void showing();
    void encodings_data();
    void encodings();
    void selectionsLandOnMatches_data();
    void selectionsLandOnMatches();
    void navigation_data();
    void navigation();
    void selectionHiddenWithoutFocus();
    void readsTheRulesAtEveryShowing();
    void showModalReturnsOnExitAndReleases();
    void failedShowing_data();
    void failedShowing();

    void laysOutOnlyWhatIsVisible();
    void keyboard_data();
    void keyboard();
    void mouse_data();
    void mouse();

    void jump_data();
    void jump();
    void find_data();
    void find();
    void preview_data();
    void preview();
    void previewKeepsThePlaceAndSetsItsMarksApart();
    void theMoveToUtf8IsMarkedAndPreviewed();
    void cancelledLoad();
    void refusedAfterTheViewerOpened();
    void replacedJobShowsNothing();
    void cancelledJobByPolicy();
    void accessibleTextAndSelection();
    void stepsThroughTheListsFiles();
    void findMarksGoWithTheBarAndTheFile();
    void firstSizeFitsTheScreen();
    void closedViewerLeavesNoWindow();
};

// Qt Test calls this after each row of each slot, when the slot's local Viewer is already gone.
// Whatever is still a top-level window by then was left behind by that row.
void TestShowUnit::cleanup() { QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a top-level widget leaked"); }

void TestShowUnit::offsetMap_data() {
    QTest::addColumn<QByteArray>("viewText");
    QTest::addColumn<QString>("document");
    // For every offset of the viewer's text: start position, end position.
    QTest::addColumn<QList<int>>("starts");
    // The two lists differ only inside a line end. At offset 2 of "a\r\nb\r\n", between CR and LF,
    // the start position is 1, before the separator, and the end position is 2, after it. A range
    // that begins or ends there thus takes in the whole separator.
    QTest::addColumn<QList<int>>("ends");
    // For every document position: its offset in the viewer's text.
    QTest::addColumn<QList<int>>("offsets");

    QTest::newRow("empty") << QByteArray() << QString() << QList<int>{0} << QList<int>{0} << QList<int>{0};
    // The line end after the last line is no part of the document. The text has four bytes but
    // only two positions, and the offsets 2, 3 and 4 all fall on position 2.
    QTest::newRow("one line") << QByteArray("ab\r\n") << QStringLiteral("ab") << QList<int>{0, 1, 2, 2, 2}
                              << QList<int>{0, 1, 2, 2, 2} << QList<int>{0, 1, 2};
    // "a" CR LF "b" CR LF: the CR (2) and LF (3) are both the separator 1.
    QTest::newRow("two lines") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb") << QList<int>{0, 1, 1, 2, 3, 3, 3}
                               << QList<int>{0, 1, 2, 2, 3, 3, 3} << QList<int>{0, 1, 3, 4};
    QTest::newRow("empty lines") << QByteArray("\r\n\r\nx\r\n") << QStringLiteral("\n\nx")
                                 << QList<int>{0, 0, 1, 1, 2, 3, 3, 3} << QList<int>{0, 1, 1, 2, 2, 3, 3, 3}
                                 << QList<int>{0, 2, 4, 5};
    // 0x80 is the euro sign; 0x81 has no character in Windows-1252 and comes out as U+0081. Each
    // byte before the line end therefore keeps a position of its own.
    QTest::newRow("Windows-1252") << QByteArray("\xE4\x80\x81\r\n") << QStringLiteral("ä€\u0081")
                                  << QList<int>{0, 1, 2, 3, 3, 3} << QList<int>{0, 1, 2, 3, 3, 3}
                                  << QList<int>{0, 1, 2, 3};
}

void TestShowUnit::offsetMap() {
    QFETCH(QByteArray, viewText);
    QFETCH(QString, document);
    QFETCH(QList<int>, starts);
    QFETCH(QList<int>, ends);
    QFETCH(QList<int>, offsets);
    // The viewer's text is a file's text too, and its own viewer's text.
    const veradiroz::ui::ViewerText text(viewText.toStdString(), std::make_unique<veradiroz::ui::Cp1252Codec>());
    QCOMPARE(text.Text(0, text.DocumentLength()), document);
    QCOMPARE(text.DocumentLength(), static_cast<std::uint64_t>(document.size()));
    // The lists hold one entry more than the text has bytes, for the offset behind the last one.
    // The loop follows the length of starts, so ends has to be just as long.
    for (int offset = 0; offset < starts.size(); ++offset) {
        QVERIFY2(text.StartPosition(static_cast<std::uint64_t>(offset)) == static_cast<std::uint64_t>(starts[offset]),
                 qPrintable(QStringLiteral("start of offset %1").arg(offset)));
        QVERIFY2(text.EndPosition(static_cast<std::uint64_t>(offset)) == static_cast<std::uint64_t>(ends[offset]),
                 qPrintable(QStringLiteral("end at offset %1").arg(offset)));
    }
    for (int position = 0; position < offsets.size(); ++position) {
        QVERIFY2(text.Offset(static_cast<std::uint64_t>(position)) == static_cast<std::uint64_t>(offsets[position]),
                 qPrintable(QStringLiteral("offset of position %1").arg(position)));
    }
}

void TestShowUnit::startsEmpty() {
    Viewer v;
    QCOMPARE(v.form.windowTitle(), QStringLiteral("Betrachter:"));
    QCOMPARE(v.Enabled(), QStringLiteral("00000"));
    // The index field shows the widest index in full: nothing of it is
    // scrolled out to the left while the cursor is at its end.
    auto* index = v.Child<QLineEdit>("IndexEdit");
    QVERIFY(index->width() >= 45);
    index->setText(QStringLiteral("12345/334343"));
    // A line edit settles how far its text is scrolled when it paints itself; grab() makes it
    // paint without being shown.
    index->grab();
    const int frame = index->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, index);
    // Asks which character stands just inside the left edge. The answer is 0 only if the text
    // begins there, so that all of "12345/334343" fits.
    QCOMPARE(index->cursorPositionAt(QPoint(frame + 3, index->height() / 2)), 0);
    QCOMPARE(v.form.palette().color(QPalette::Window), QColor(242, 252, 203));
    QVERIFY(v.form.MatchList() == nullptr);
    const QStringList hints{QStringLiteral("Beenden"), QStringLiteral("Erstes"), QStringLiteral("Zurück"),
                            QStringLiteral("Vor"), QStringLiteral("Letztes")};
    const char* names[] = {"ExitButton", "FirstButton", "PrevButton", "NextButton", "LastButton"};
    for (int i = 0; i < 5; ++i) {
        auto* button = v.Child<QToolButton>(names[i]);
        QCOMPARE(button->toolTip(), hints[i]);
        QVERIFY2(!button->icon().pixmap(16, 16).isNull(), names[i]);
    }
    QVERIFY(v.form.windowIcon().availableSizes().contains(QSize(32, 32)));
}

void TestShowUnit::showing_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<bool>("skipComments");
    QTest::addColumn<QString>("shownText");
    // Records count bytes over the whole text with its line ends as CR LF, the red ranges within
    // one line. In "a\xE4\nb\xE4\n" the bytes are a, ä, CR, LF, b, ä, so the second match is "5=1"
    // as a record and "1:1+1" in the view.
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("redRanges");

    const QByteArrayList auml{kAuml};
    QTest::newRow("no match") << QByteArray("abc") << auml << true << QStringLiteral("abc") << QStringList()
                              << QStringList();
    QTest::newRow("empty file") << QByteArray() << auml << true << QString() << QStringList() << QStringList();
    QTest::newRow("empty list") << QByteArray("\xE4") << QByteArrayList() << true << QStringLiteral("ä")
                                << QStringList() << QStringList();
    QTest::newRow("match at offset 0") << QByteArray("\xE4xyz") << auml << true << QStringLiteral("äxyz")
                                       << QStringList{"0=1"} << QStringList{"0:0+1"};
    QTest::newRow("two lines CR LF") << QByteArray("\xE4\r\n\xE4") << auml << true << QStringLiteral("ä\nä")
                                     << QStringList{"0=1", "3=1"} << QStringList{"0:0+1", "1:0+1"};
    // The LF at the end of the file adds no empty last line to the text shown.
    QTest::newRow("bare LF") << QByteArray("a\xE4\nb\xE4\n") << auml << true << QStringLiteral("aä\nbä")
                             << QStringList{"1=1", "5=1"} << QStringList{"0:1+1", "1:1+1"};
    QTest::newRow("bare CR") << QByteArray("a\xE4\rb\xE4") << auml << true << QStringLiteral("aä\nbä")
                             << QStringList{"1=1", "5=1"} << QStringList{"0:1+1", "1:1+1"};
    QTest::newRow("empty lines between") << QByteArray("\n\n\xE4") << auml << true << QStringLiteral("\n\nä")
                                         << QStringList{"4=1"} << QStringList{"2:0+1"};
    // Both places inside the comment are left out, on either side of the line end. The last one
    // stands at 4 + 1 + 2 + 1 + 3 = 11: the comment's opening, ä, CR LF, ä and the comment's
    // close.
    QTest::newRow("comment hides matches")
        << QByteArray("<!--\xE4\n\xE4-->\xE4") << auml << true << QStringLiteral("<!--ä\nä-->ä") << QStringList{"11=1"}
        << QStringList{"1:4+1"};
    QTest::newRow("comments counted when not skipped")
        << QByteArray("<!--\xE4-->") << auml << false << QStringLiteral("<!--ä-->") << QStringList{"4=1"}
        << QStringList{"0:4+1"};
    // The places are those the conversion replaces: an entry another one
    // forestalls adds none.
    QTest::newRow("two entries at one offset are one place")
        << QByteArray("\xE4") << QByteArrayList{kAuml, "\xE4-->ae"} << true << QStringLiteral("ä") << QStringList{"0=1"}
        << QStringList{"0:0+1"};
    QTest::newRow("longer search text") << QByteArray("x (c) 2000") << QByteArrayList{"(c)-->&copy;"} << true
                                        << QStringLiteral("x (c) 2000") << QStringList{"2=3"} << QStringList{"0:2+3"};
    // Where "(c)" is no copyright sign the viewer marks nothing, as counting does.
    QTest::newRow("(c) after a letter") << QByteArray("f(c) (a), (b) (c)") << QByteArrayList{"(c)-->&copy;"} << true
                                        << QStringLiteral("f(c) (a), (b) (c)") << QStringList{} << QStringList{};
    // Entries cannot hold line ends through the window, but the list may.
    QTest::newRow("search text over a line end is no place")
        << QByteArray("ab\ncd") << QByteArrayList{"b\r\nc-->x"} << true << QStringLiteral("ab\ncd") << QStringList()
        << QStringList();
    // The first line takes 40000 bytes and ä, and CR LF fills 40001 and 40002, so the second match
    // stands at 40003. The red range has to lie at the far end of the line, however the view cuts
    // that line into pieces.
    QTest::newRow("very long line") << QByteArray(40000, 'x') + "\xE4\n\xE4" << auml << true
                                    << QString(40000, u'x') + QStringLiteral("ä\nä")
                                    << QStringList{"40000=1", "40003=1"} << QStringList{"0:40000+1", "1:0+1"};
    QTest::newRow("0x1A and after are shown, never replaced")
        << QByteArray("a\x1A\xE4") << auml << true << QStringLiteral("a\x1Aä") << QStringList() << QStringList();
}

void TestShowUnit::showing() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, entries);
    QFETCH(bool, skipComments);
    QFETCH(QString, shownText);
    QFETCH(QStringList, records);
    QFETCH(QStringList, redRanges);

    Viewer v;
    v.SetEntries(entries);
    v.options.skipComments = skipComments;
    const QString path = v.Write(file);
    v.Show(path);

    QCOMPARE(v.Edit()->PlainText(), shownText);
    // An empty list and no list are different states: a file without matches still has a list,
    // while null means that nothing was loaded. The line below relies on it when it follows the
    // pointer.
    QVERIFY(v.form.MatchList() != nullptr);
    QCOMPARE(Records(*v.form.MatchList()), records);
    QCOMPARE(RedRanges(v.Edit()), redRanges);
    const QString n = QString::number(records.size());
    QCOMPARE(v.form.windowTitle(), QStringLiteral("Betrachter: ") + path);
    QCOMPARE(v.Status(), QStringLiteral("Stellen: ") + n);
    // The index names the place last stepped to. After a showing that is none yet, even if a match
    // stands right at the caret.
    QCOMPARE(v.Index(), QStringLiteral("0/") + n);
    QCOMPARE(v.Enabled(), records.isEmpty() ? QStringLiteral("00000") : QStringLiteral("11111"));
    QCOMPARE(v.Edit()->Position(), 0u);
    QVERIFY(!v.Edit()->HasSelection());
    v.form.close();
}

void TestShowUnit::encodings_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("choice");  // an EncodingChoice
    QTest::addColumn<QString>("shownText");
    // The same text gives other numbers in each encoding. In UTF-8 "Grüße" has ü at bytes 2 and 3
    // and ß at 4 and 5, hence "2=2" and "4=2"; in Windows-1252 they are "2=1" and "3=1".
    QTest::addColumn<QStringList>("records");  // byte offsets in the file's own encoding
    QTest::addColumn<QString>("encodingText");

    const auto automatic = static_cast<int>(veradiroz::EncodingChoice::Automatic);
    const QByteArray utf8 = QStringLiteral("Grüße \u0141").toUtf8();
    QTest::newRow("UTF-8") << utf8 << automatic << QStringLiteral("Grüße \u0141") << QStringList{"2=2", "4=2"}
                           << QStringLiteral("Kodierung: UTF-8");
    // The mark is three bytes long and stays in the text as U+FEFF, so the matches move from 2 and
    // 4 to 5 and 7.
    QTest::newRow("UTF-8 with a mark, never matched")
        << "\xEF\xBB\xBF" + utf8 << automatic << QStringLiteral("\uFEFFGrüße \u0141") << QStringList{"5=2", "7=2"}
        << QStringLiteral("Kodierung: UTF-8 mit BOM");
    // The literal is cut after \xDF because a hex escape takes all hex digits that follow, and the
    // e would be read as one of them. The other split literals here are cut for the same reason.
    QTest::newRow("Windows-1252") << QByteArray(
                                         "Gr\xFC\xDF"
                                         "e \x80")
                                  << automatic << QStringLiteral("Grüße €") << QStringList{"2=1", "3=1"}
                                  << QStringLiteral("Kodierung: Windows-1252");
    // 0xA4 is the euro sign in ISO-8859-15 but another character in Windows-1252, so the text
    // shows whether the declaration was followed. The tag is 26 characters long, which puts ü at
    // 26.
    QTest::newRow("ISO-8859-15 declared") << QByteArray("<meta charset=iso-8859-15>\xFC\xDF\xA4") << automatic
                                          << QStringLiteral("<meta charset=iso-8859-15>üß€")
                                          << QStringList{"26=1", "27=1"} << QStringLiteral("Kodierung: ISO-8859-15");
    // A chosen encoding overrides what the bytes look like. ü is C3 BC in UTF-8 and reads as two
    // other characters here, so neither entry finds anything.
    QTest::newRow("UTF-8 read as Windows-1252 when chosen")
        << utf8 << static_cast<int>(veradiroz::EncodingChoice::Windows1252)
        << QStringLiteral("Gr\u00C3\u00BC\u00C3\u0178e \u00C5\u0081") << QStringList()
        << QStringLiteral("Kodierung: Windows-1252");
}

void TestShowUnit::encodings() {
    QFETCH(QByteArray, file);
    QFETCH(int, choice);
    QFETCH(QString, shownText);
    QFETCH(QStringList, records);
    QFETCH(QString, encodingText);

    Viewer v;
    // These entries are UTF-8 already and go straight into the list; SetEntries would convert them
    // a second time.
    v.entries = {"\xC3\xBC-->&uuml;", "\xC3\x9F-->&szlig;"};
    v.encoding = static_cast<veradiroz::EncodingChoice>(choice);
    // Answers a box that a refused file would raise. Without it such a failure would hold the test
    // for good instead of showing up in the comparison after the showing.
    ErrorBoxAnswerer answerer;
    v.Show(v.Write(file));
    QCOMPARE(answerer.texts, QStringList());

    QCOMPARE(v.Edit()->PlainText(), shownText);
    QCOMPARE(Records(*v.form.MatchList()), records);
    QCOMPARE(v.Child<QLabel>("EncodingText")->text(), encodingText);
    // The marks and the selections sit on the characters the entries name.
    QStringList marked;
    for (int k = 0; k < records.size(); ++k) {
        v.Click(u'N');
        marked << v.Edit()->SelectedText();
    }
    // A row has either no records or these two, in this order. A new row with other matches needs
    // this line changed as well.
    QCOMPARE(marked, records.isEmpty() ? QStringList() : (QStringList{"ü", "ß"}));
    QCOMPARE(RedRanges(v.Edit()).size(), records.size());
    v.form.close();
}

void TestShowUnit::selectionsLandOnMatches_data() {
    QTest::addColumn<QByteArray>("file");
    // The document position each Next from the start selects in turn.
    QTest::addColumn<QList<int>>("starts");

    // Counted in document positions with one separator per line end: x 0, ä 1, y 2, separator 3, ä
    // 4, ä 5, separator 6, the empty line's separator 7, a 8, b 9, ä 10. The three kinds of line
    // end must give the same positions, though CR LF takes two bytes in the file.
    const QByteArray lines[] = {"x\xE4y", "\xE4\xE4", "", "ab\xE4"};
    for (const char* end : {"\r\n", "\n", "\r"}) {
        const QByteArray file = lines[0] + end + lines[1] + end + lines[2] + end + lines[3] + end;
        // The line end itself names the row. Percent-encoding turns it into printable text such as
        // %0D%0A.
        QTest::newRow(QByteArray(end).toPercentEncoding().constData()) << file << QList<int>{1, 4, 5, 10};
    }
}

void TestShowUnit::selectionsLandOnMatches() {
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, starts);
    Viewer v;
    v.Show(v.Write(file));
    QCOMPARE(v.form.MatchList()->size(), static_cast<std::size_t>(starts.size()));
    for (int k = 0; k < starts.size(); ++k) {
        v.Click(u'N');
        QCOMPARE(v.Edit()->SelectionStart(), static_cast<std::uint64_t>(starts[k]));
        QCOMPARE(v.Edit()->SelectedText(), QStringLiteral("ä"));
        QCOMPARE(v.Index(), QStringLiteral("%1/%2").arg(k + 1).arg(starts.size()));
    }
    // And back: Last and Prev land on the same places, last first.
    v.Click(u'L');
    QCOMPARE(v.Edit()->SelectionStart(), static_cast<std::uint64_t>(starts.back()));
    QCOMPARE(v.Edit()->SelectedText(), QStringLiteral("ä"));
    // Last already stands on the final match, so Prev has to reach the one before it first. The
    // index is signed, which lets the loop end by going below 0.
    for (auto k = starts.size() - 2; k >= 0; --k) {
        v.Click(u'P');
        QCOMPARE(v.Edit()->SelectionStart(), static_cast<std::uint64_t>(starts[k]));
        QCOMPARE(v.Edit()->SelectedText(), QStringLiteral("ä"));
    }
    v.form.close();
}

void TestShowUnit::navigation_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("entries");
    // The caret is where a step starts from, so the same click leads elsewhere after the user has
    // moved it. A showing puts it at 0.
    QTest::addColumn<int>("caret");  // where the user put the caret first; -1: left where the showing put it
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionLength");
    QTest::addColumn<QString>("index");

    const QByteArray three(
        "a\xE4"
        "b\xE4"
        "c\xE4"
        "d");  // matches at 1, 3, 5; text length 7
    const QByteArrayList auml{kAuml};
    QTest::newRow("Next from the start") << three << auml << -1 << "N" << 1 << 1 << "1/3";
    QTest::newRow("Next twice") << three << auml << -1 << "NN" << 3 << 1 << "2/3";
    // A step past the last place selects nothing and puts the caret at the end of the text, 7,
    // while the index keeps 3/3. That is why Prev then finds the third match again and not the
    // second.
    QTest::newRow("Next after the last") << three << auml << -1 << "NNNN" << 7 << 0 << "3/3";
    QTest::newRow("Prev after the end") << three << auml << -1 << "NNNNP" << 5 << 1 << "3/3";
    // First and Last select the first and the last match, as Next and Prev do.
    QTest::newRow("Last") << three << auml << -1 << "L" << 5 << 1 << "3/3";
    QTest::newRow("Last then Next") << three << auml << -1 << "LN" << 7 << 0 << "3/3";
    QTest::newRow("Last then Prev") << three << auml << -1 << "LP" << 3 << 1 << "2/3";
    QTest::newRow("First") << three << auml << -1 << "NNF" << 1 << 1 << "1/3";
    QTest::newRow("First then Next") << three << auml << -1 << "FN" << 3 << 1 << "2/3";
    // The counterpart at the other end: stepping back from the first place leaves the caret at 0
    // with nothing selected, and here the index does fall, to 0/3.
    QTest::newRow("First then Prev") << three << auml << -1 << "FP" << 0 << 0 << "0/3";
    QTest::newRow("First from the caret further on") << three << auml << 6 << "F" << 1 << 1 << "1/3";
    QTest::newRow("Prev from the start") << three << auml << -1 << "P" << 0 << 0 << "0/3";
    QTest::newRow("Next from the caret") << three << auml << 4 << "N" << 5 << 1 << "3/3";
    // A caret right before a place counts as being at that place. From 3 Next goes on to 5 and
    // does not select the match at 3, and Prev goes to 1.
    QTest::newRow("Next from the caret on a match") << three << auml << 3 << "N" << 5 << 1 << "3/3";
    QTest::newRow("Prev from the caret") << three << auml << 4 << "P" << 3 << 1 << "2/3";
    QTest::newRow("Prev from the caret on a match") << three << auml << 3 << "P" << 1 << 1 << "1/3";

    const QByteArray atZero("\xE4x\xE4");  // matches at 0 and 2
    // The caret stands at 0 after the showing and so counts as being at the first match already.
    // Next passes on to 2; First and Prev can still select the match at 0.
    QTest::newRow("Next skips offset 0") << atZero << auml << -1 << "N" << 2 << 1 << "2/2";
    QTest::newRow("Prev from the second to the first") << atZero << auml << -1 << "NP" << 0 << 1 << "1/2";
    QTest::newRow("First selects a match at offset 0") << atZero << auml << -1 << "F" << 0 << 1 << "1/2";

    // Overlapping entries make one place: each step goes on to the next place.
    const QByteArrayList twice{kAuml, "\xE4-->ae"};
    const QByteArray shared("x\xE4y\xE4");
    QTest::newRow("overlapping entries: Next") << shared << twice << -1 << "N" << 1 << 1 << "1/2";
    QTest::newRow("overlapping entries: Next again") << shared << twice << -1 << "NN" << 3 << 1 << "2/2";
    QTest::newRow("overlapping entries: Prev") << shared << twice << -1 << "NNP" << 1 << 1 << "1/2";
    QTest::newRow("overlapping entries: Last") << shared << twice << -1 << "L" << 3 << 1 << "2/2";
    // The longer entry takes "äy" first: the place is its length.
    const QByteArrayList longFirst{"\xE4y-->x", kAuml};
    QTest::newRow("overlapping entries: the entry applied") << shared << longFirst << -1 << "N" << 1 << 2 << "1/2";

    // Offsets count CR LF; the selection starts count one separator.
    const QByteArray lf("\xE4\n\xE4\n\xE4");  // records 0, 3, 6; positions 0, 2, 4
    QTest::newRow("bare LF: Next") << lf << auml << -1 << "NN" << 4 << 1 << "3/3";
    QTest::newRow("bare LF: Prev") << lf << auml << -1 << "LPP" << 0 << 1 << "1/3";
    QTest::newRow("bare LF: Last") << lf << auml << -1 << "L" << 4 << 1 << "3/3";
    QTest::newRow("bare LF: caret on the line end") << lf << auml << 1 << "N" << 2 << 1 << "2/3";
    QTest::newRow("bare LF: Prev from a line start") << lf << auml << 2 << "P" << 0 << 1 << "1/3";

    // A search text that starts with the LF of a line end: its selection
    // starts at the separator, and Next still moves on from it. The last
    // line has no line end in the file, so no place there.
    const QByteArrayList lfEntry{"\n-->x"};
    const QByteArray abc("a\nb\nc");
    // The viewer holds a, CR, LF, b, CR, LF, c, so the matches are the LF bytes at 2 and 5. Each
    // lies within a line end and is widened to the whole separator, at positions 1 and 3, with
    // length 1.
    QTest::newRow("LF match: Next") << abc << lfEntry << -1 << "N" << 1 << 1 << "1/2";
    QTest::newRow("LF match: Next again") << abc << lfEntry << -1 << "NN" << 3 << 1 << "2/2";
    QTest::newRow("LF match: Next after the last") << abc << lfEntry << -1 << "NNN" << 5 << 0 << "2/2";
    QTest::newRow("LF match: Prev") << abc << lfEntry << -1 << "NNP" << 1 << 1 << "1/2";
}

void TestShowUnit::navigation() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, entries);
    QFETCH(int, caret);
    QFETCH(QString, clicks);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(QString, index);

    Viewer v;
    v.SetEntries(entries);
    v.Show(v.Write(file));
    if (caret >= 0) {
        // Comes after the showing, which would put the caret back to 0.
        v.Edit()->SetCaret(static_cast<std::uint64_t>(caret));
    }
    for (const QChar click : clicks) {
        v.Click(click);
    }
    QCOMPARE(v.Edit()->SelectionStart(), static_cast<std::uint64_t>(selectionStart));
    QCOMPARE(v.Edit()->SelectionEnd() - v.Edit()->SelectionStart(), static_cast<std::uint64_t>(selectionLength));
    QCOMPARE(v.Index(), index);
    v.form.close();
}

namespace {

// Counts exact hits of one colour. That suits evenly filled areas such as the background of a
// selection; the edges of letters are blended with what lies behind them and need RedPixels.
int PixelsOf(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

// Text is smoothed: count what is plainly red rather than the exact colour.
int RedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // White fails on green and blue, black on red, and the paler pixels at the edge of a
            // red letter drop out as well. The limits leave room for darker and slightly mixed
            // reds.
            n += c.red() > 160 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
        }
    }
    return n;
}

}  // namespace

void TestShowUnit::selectionHiddenWithoutFocus() {
    Viewer v;
    v.Show(v.Write("abc \xE4\xE4\xE4 def"));
    v.form.activateWindow();
    // A widget gets the keyboard focus only in the active window, and activation comes from the
    // window system some time after the request. The colours compared below depend on that focus.
    QVERIFY(QTest::qWaitForWindowActive(&v.form));
    v.Click(u'N');
    v.Click(u'N');
    QVERIFY(v.Edit()->hasFocus());
    const QColor highlight = v.Edit()->palette().color(QPalette::Active, QPalette::Highlight);
    // Two steps of Next have selected the middle one of the three matches, at 5. It is drawn in
    // the selection's colours, so only the other two add red pixels. Only the viewport is grabbed,
    // so the buttons cannot add any.
    const QImage focused = v.Edit()->viewport()->grab().toImage();
    QVERIFY(PixelsOf(focused, highlight) > 0);
    QVERIFY(RedPixels(focused) > 0);

    v.Edit()->clearFocus();
    const QImage unfocused = v.Edit()->viewport()->grab().toImage();
    QCOMPARE(PixelsOf(unfocused, highlight), 0);
    // All three matches are drawn red again, the selected one too.
    QVERIFY2(
        RedPixels(unfocused) > RedPixels(focused),
        qPrintable(QStringLiteral("%1 red pixels, with focus %2").arg(RedPixels(unfocused)).arg(RedPixels(focused))));
    // Losing the focus changes the drawing only; the selection itself stays where it was.
    QCOMPARE(v.Edit()->SelectionStart(), 5u);
    v.form.close();
}

void TestShowUnit::readsTheRulesAtEveryShowing() {
    Viewer v;
    const QString path = v.Write("\xE4\xF6");
    v.Show(path);
    QCOMPARE(Records(*v.form.MatchList()), QStringList{"0=1"});
    v.form.close();
    // Nothing tells the form about the new entry. It can find ö at the next showing only if it
    // asks its source for the rules again.
    v.entries.push_back("\xC3\xB6-->&ouml;");  // UTF-8, as entries are stored
    v.Show(path);
    QCOMPARE(Records(*v.form.MatchList()), (QStringList{"0=1", "1=1"}));
    QCOMPARE(RedRanges(v.Edit()), (QStringList{"0:0+1", "0:1+1"}));
    v.form.close();
}

void TestShowUnit::showModalReturnsOnExitAndReleases() {
    Viewer v;
    v.form.FileName = v.Write("\xE4");
    bool checked = false;
    // The call waits in the event queue until ShowModal runs its loop, and then finds the window
    // open. The results go into a flag that is checked outside, since a QVERIFY in a lambda would
    // leave only the lambda.
    QTimer::singleShot(0, &v.form, [&] {
        checked = v.form.isModal() && v.form.isVisible() && v.form.MatchList() != nullptr;
        v.Click(u'E');
    });
    v.form.ShowModal();
    QVERIFY(checked);
    QVERIFY(!v.form.isVisible());
    // Closing drops both the name and the matches. A caller that wants the same file again has to
    // set FileName once more.
    QVERIFY(v.form.FileName.isEmpty());
    QVERIFY(v.form.MatchList() == nullptr);
    // The window's own close does the same.
    v.Show(v.Write("\xE4"));
    v.form.close();
    QVERIFY(v.form.FileName.isEmpty());
    QVERIFY(v.form.MatchList() == nullptr);
}

void TestShowUnit::failedShowing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("errorBox");  // empty: no box, the viewer opens

    // The line is taken with its length, as UTF-8, from the constant itself, so the test follows
    // when its wording changes.
    const QString missingLine = QString::fromUtf8(veradiroz::kMissingFileLine.data(),
                                                  static_cast<qsizetype>(veradiroz::kMissingFileLine.size()));
    // Failures come in two kinds. A file that is not there still opens the viewer, with one line
    // of text in place of the content. A file that is there but cannot be read as text is refused:
    // a box names it and no viewer opens.
    QTest::newRow("missing file") << "missing" << missingLine << QString();
    QTest::newRow("empty path") << "empty" << missingLine << QString();
    QTest::newRow("folder") << "folder" << missingLine << QString();
    QTest::newRow("no regular file") << "fifo" << QString() << QStringLiteral("Keine reguläre Datei.");
    QTest::newRow("encoding refused") << "koi8" << QString()
                                      << QStringLiteral("„Kodierung nicht unterstützt: koi8-r“.");
}

void TestShowUnit::failedShowing() {
    QFETCH(QString, kind);
    QFETCH(QString, shownText);
    QFETCH(QString, errorBox);

    Viewer v;
    // A good showing first leaves known values behind: this path in the caption, two places and
    // the index 1/2. The checks below need them to tell old values from new ones.
    const QString good = v.Write("x\xE4\r\n\xE4");
    v.Show(good);
    v.Click(u'N');
    v.form.close();

    QString path = v.dir.filePath(QStringLiteral("gone.html"));
    // The kind "missing" has no branch: the path keeps pointing to gone.html, which was never
    // written.
    if (kind == QLatin1String("empty")) {
        path.clear();
    } else if (kind == QLatin1String("folder")) {
        path = v.dir.path();
    } else if (kind == QLatin1String("fifo")) {
        // A FIFO exists but is no file to read: that fails even for root,
        // where a file without read permission would not.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == QLatin1String("koi8")) {
        v.Write("<meta charset=\"koi8-r\">\xE4", QStringLiteral("gone.html"));
        // The viewer's preset is Windows-1252, a choice that overrides the file's own declaration.
        // Only the automatic choice looks at the charset and comes upon the unsupported one.
        v.encoding = veradiroz::EncodingChoice::Automatic;
    }
    ErrorBoxAnswerer answerer;
    // The failure has to become a line of text or a box. An exception that got as far as the event
    // dispatch would raise this count, which is compared after the showing.
    const int escaped = CountingApplication::escaped;
    bool shown = false;
    v.ShowModal(path, [&] {
        // Tells afterwards whether the viewer opened at all. When the file is refused this
        // callback never runs, and its checks would be passed over unnoticed.
        shown = true;
        QCOMPARE(answerer.texts, QStringList());
        QCOMPARE(v.Edit()->PlainText(), shownText);
        QVERIFY(v.form.MatchList() == nullptr);
        QCOMPARE(RedRanges(v.Edit()), QStringList());
        // Caption, status and index still tell of the earlier file; navigation is off.
        QCOMPARE(v.form.windowTitle(), QStringLiteral("Betrachter: ") + good);
        QCOMPARE(v.Status(), QStringLiteral("Stellen: 2"));
        QCOMPARE(v.Index(), QStringLiteral("1/2"));
        QCOMPARE(v.Enabled(), QStringLiteral("00000"));
        QVERIFY(!v.Child<QToolButton>("PreviewButton")->isEnabled());

        // Buttons that were off may still be reached from code: nothing may happen.
        for (const char* name : {"FirstButton", "PrevButton", "NextButton", "LastButton"}) {
            QMetaObject::invokeMethod(v.Child<QToolButton>(name), "click");
            QCOMPARE(v.Index(), QStringLiteral("1/2"));
        }
        v.Click(u'E');
    });
    if (errorBox.isEmpty()) {
        QVERIFY(shown);
        QVERIFY(!v.form.Refused());
    } else {
        // The box names the file, and no empty viewer opens after it.
        QVERIFY(!shown);
        QVERIFY(v.form.Refused());
        // The box holds the message, a line feed and the path. Comparing the whole list also
        // proves that there was exactly one box.
        QCOMPARE(answerer.texts, QStringList{errorBox + u'\n' + path});
        QCOMPARE(v.form.windowTitle(), QStringLiteral("Betrachter: ") + good);
        QCOMPARE(v.Status(), QStringLiteral("Stellen: 2"));
    }
    QCOMPARE(CountingApplication::escaped, escaped);
    QVERIFY(!v.form.isVisible());
    QVERIFY(v.form.FileName.isEmpty());
    QVERIFY(v.form.MatchList() == nullptr);

    // The next good showing works as ever.
    v.Show(good);
    QCOMPARE(v.Enabled(), QStringLiteral("11111"));
    v.Click(u'L');
    QCOMPARE(v.Index(), QStringLiteral("2/2"));
    v.Click(u'P');
    QCOMPARE(v.Index(), QStringLiteral("1/2"));
    v.form.close();
}

void TestShowUnit::laysOutOnlyWhatIsVisible() {
    // 5 MB on one line, matches at the start, in the middle and at the end.
    QByteArray line(5 << 20, 'x');
    // 5 << 20 is 5,242,880 bytes, so the middle is at 2,621,440. The matches are at 1, there, and
    // at the last byte but one.
    const qsizetype middle = line.size() / 2;
    line[1] = '\xE4';
    line[middle] = '\xE4';
    line[line.size() - 2] = '\xE4';
    Viewer v;
    v.Show(v.Write(line + "\r\nnext line\r\n"));
    TextView* view = v.Edit();
    const auto paint = [&] { return view->viewport()->grab().toImage(); };
    // The view shapes its text when it paints, and the window need not have painted by now.
    // Grabbing the viewport forces it, so that the counters have something to count.
    paint();
    QVERIFY(view->LayoutsMade() > 0);
    // A screen is a few hundred columns at most, in pieces of a few hundred bytes.
    const std::uint64_t screen = 4096;
    // Shaping the whole line would run to more than five million characters, so the bound of 4096
    // tells the two ways apart by a wide margin.
    QVERIFY2(view->CharactersLaidOut() < screen, qPrintable(QString::number(view->CharactersLaidOut())));

    v.Click(u'N');
    v.Click(u'N');
    QCOMPARE(view->SelectionStart(), static_cast<std::uint64_t>(middle));
    // The match is in sight, drawn red (the window has no focus here).
    QVERIFY(view->LeftColumn() < static_cast<std::uint64_t>(middle));
    // Together with the line above: the match lies to the right of the left edge and less than 200
    // columns away from it.
    QVERIFY(view->LeftColumn() + 200 > static_cast<std::uint64_t>(middle));
    QVERIFY(RedPixels(paint()) > 0);

    v.Click(u'L');
    paint();
    QCOMPARE(view->SelectionStart(), static_cast<std::uint64_t>(line.size() - 2));
    QCOMPARE(v.Index(), QStringLiteral("3/3"));
    // By now three places have been painted: the start, the middle and the end. The count adds up
    // over all of them, hence three times the bound for one screen.
    QVERIFY2(view->CharactersLaidOut() < 3 * screen, qPrintable(QString::number(view->CharactersLaidOut())));
    // Painting the same screen again shapes nothing.
    const std::uint64_t layouts = view->LayoutsMade();
    paint();
    QCOMPARE(view->LayoutsMade(), layouts);
    // Marks that come later are drawn over the shaped pieces: they show at
    // once, and nothing is shaped again for them.
    QCOMPARE(PixelsOf(paint(), veradiroz::ui::kFindColour), 0);
    // The mark covers two characters and starts four before the selected match. It is on the
    // screen but touches neither the red match nor the selection, so the pixels of its colour can
    // come from nothing else.
    const std::vector<ViewMatch> found{{view->SelectionStart() - 4, 2}};
    view->SetFindMarks(
        veradiroz::ui::ViewerMarks(std::make_shared<const std::vector<ViewMatch>>(found), veradiroz::ui::kFindColour));
    QVERIFY(PixelsOf(paint(), veradiroz::ui::kFindColour) > 0);
    QCOMPARE(view->LayoutsMade(), layouts);
    v.form.close();
}

void TestShowUnit::keyboard_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("copied");  // what Ctrl+C then puts on the clipboard

    // The view: "abc" 0-3, "defgh" 4-9, "" 10, "xy" 11-13.
    QTest::newRow("right") << "Right Right" << 2 << 2 << "";
    QTest::newRow("right over a line end") << "End Right" << 4 << 4 << "";
    QTest::newRow("left over a line end") << "Down Home Left" << 3 << 3 << "";
    QTest::newRow("left at the start") << "Left" << 0 << 0 << "";
    // The column wanted is 3, from the end of "abc". It gives 7 in "defgh", 10 on the empty line
    // and 13 in "xy", which has only two characters. The empty line must not make the view forget
    // the 3: the column would then be 0 and the caret at 11.
    QTest::newRow("down keeps the column over shorter lines") << "End Down Down Down" << 13 << 13 << "";
    QTest::newRow("up keeps the column") << "Ctrl+End Up Up" << 6 << 6 << "";
    QTest::newRow("end of the text") << "Ctrl+End" << 13 << 13 << "";
    // The text fits on one page, so PgDown goes to the last line and keeps column 1: 11 + 1 = 12.
    // Shift+PgUp goes back to 1 on the first line, and the anchor stays at 12.
    QTest::newRow("page down and up") << "Right PgDown Shift+PgUp" << 12 << 1 << "bc\ndefgh\n\nx";
    QTest::newRow("shift selects") << "Right Shift+End" << 1 << 3 << "bc";
    QTest::newRow("shift down selects a line end") << "Shift+Down" << 0 << 4 << "abc\n";
    QTest::newRow("shift from the end back") << "Ctrl+End Shift+Up Shift+Up" << 13 << 6 << "fgh\n\nxy";
    // The selection runs from 1 to 3. Left without Shift goes to its start, 1, and not one
    // character back from the caret to 2.
    QTest::newRow("left drops the selection at its start") << "Right Shift+Right Shift+Right Left" << 1 << 1 << "";
    QTest::newRow("right drops it at its end") << "Shift+Down Right" << 4 << 4 << "";
    QTest::newRow("select all") << "Ctrl+A" << 0 << 13 << "abc\ndefgh\n\nxy";
    // The view is for reading. The selection has to outlast the keys too, since the copy at the
    // end still expects "abc".
    QTest::newRow("keys that would edit do nothing")
        << "Shift+End X Backspace Delete Return Ctrl+V Ctrl+X" << 0 << 3 << "abc";
}

void TestShowUnit::keyboard() {
    QFETCH(QString, keys);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, copied);
    Viewer v;
    // The file mixes its line ends on purpose: CR LF, then LF, then CR. LF followed by CR is two
    // line ends, with an empty line between them.
    v.Show(v.Write("abc\r\ndefgh\n\rxy"));
    TextView* view = v.Edit();
    // With nothing selected Ctrl+C must leave the clipboard alone. The known text makes that
    // visible: an empty value in the copied column means that "before" is still there.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    for (const QString& key : keys.split(u' ')) {
        // QKeySequence reads names such as "Shift+End"; its first element holds the key and its
        // modifiers together, which keyClick takes apart again.
        const QKeyCombination combination = QKeySequence(key)[0];
        QTest::keyClick(view, combination.key(), combination.keyboardModifiers());
    }
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(view->Anchor(), static_cast<std::uint64_t>(anchor));
    QCOMPARE(view->Position(), static_cast<std::uint64_t>(position));
    QCOMPARE(QApplication::clipboard()->text(), copied.isEmpty() ? QStringLiteral("before") : copied);
    QCOMPARE(view->PlainText(), QStringLiteral("abc\ndefgh\n\nxy"));
    v.form.close();
}

void TestShowUnit::mouse_data() {
    QTest::addColumn<QString>("action");  // click, drag or double
    QTest::addColumn<QPointF>("from");    // (column, line), fractions within a character
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");

    // The view: "a\tb\xE4c" 0-5 ('b' stands at column 8), "wort zwei" 6-15.
    QTest::newRow("left half of a character") << "click" << QPointF(0.3, 0.5) << QPointF() << 0 << 0;
    QTest::newRow("right half") << "click" << QPointF(0.7, 0.5) << QPointF() << 1 << 1;
    // The tab reaches from column 1 to column 8, so its middle is at 4.5. A click at 3 falls
    // before it, on position 1, and one at 6 after it, on position 2.
    QTest::newRow("tab: first half") << "click" << QPointF(3, 0.5) << QPointF() << 1 << 1;
    QTest::newRow("tab: second half") << "click" << QPointF(6, 0.5) << QPointF() << 2 << 2;
    QTest::newRow("after the tab") << "click" << QPointF(9.2, 0.5) << QPointF() << 3 << 3;
    QTest::newRow("past the end of a line") << "click" << QPointF(40, 0.5) << QPointF() << 5 << 5;
    // A click below the text counts for the last line: column 2.2 there gives 6 + 2 = 8.
    QTest::newRow("below the last line") << "click" << QPointF(2.2, 8.5) << QPointF() << 8 << 8;
    QTest::newRow("drag over a line end") << "drag" << QPointF(9.2, 0.5) << QPointF(4.1, 1.5) << 3 << 10;
    // Column 6.5 of the second line lies in "zwei", which begins at 6 + 5 = 11 and ends at 15. The
    // space before it is not selected.
    QTest::newRow("double click selects a word") << "double" << QPointF(6.5, 1.5) << QPointF() << 11 << 15;
}

void TestShowUnit::mouse() {
    QFETCH(QString, action);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(int, anchor);
    QFETCH(int, position);
    Viewer v;
    v.Show(
        v.Write("a\tb\xE4"
                "c\nwort zwei"));
    TextView* view = v.Edit();
    QWidget* area = view->viewport();
    const QFontMetricsF metrics(view->font());
    // Has to agree with the margin the view leaves around its text; otherwise each click lands
    // beside the character meant.
    const int margin = 4;
    // Turns a column and a line into a pixel. One advance serves for all characters, which needs a
    // font of fixed width, and the line height is rounded up to whole pixels. A y of 0.5 is the
    // middle of the first line.
    const auto at = [&](QPointF cell) {
        return QPoint(margin + qRound(cell.x() * metrics.horizontalAdvance(u'x')),
                      margin + static_cast<int>(cell.y() * std::ceil(metrics.height())));
    };
    if (action == QLatin1String("click")) {
        QTest::mouseClick(area, Qt::LeftButton, {}, at(from));
    } else if (action == QLatin1String("drag")) {
        QTest::mousePress(area, Qt::LeftButton, {}, at(from));
        // Built by hand so that the event says the left button is held down while no button
        // changes. That is what makes the move a drag and extends the selection from 3 to 10.
        QMouseEvent move(QEvent::MouseMove, at(to), area->mapToGlobal(at(to)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::LeftButton, {}, at(to));
    } else {
        QTest::mouseDClick(area, Qt::LeftButton, {}, at(from));
    }
    QCOMPARE(view->Anchor(), static_cast<std::uint64_t>(anchor));
    QCOMPARE(view->Position(), static_cast<std::uint64_t>(position));
    v.form.close();
}

void TestShowUnit::jump_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selectionStart");  // -1: nothing selected, the caret where it was
    QTest::addColumn<QString>("index");

    // Matches at 1, 3 and 5 of "aäbäcäd".
    QTest::newRow("a number") << "2" << 3 << "2/3";
    QTest::newRow("the last") << "3" << 5 << "3/3";
    // The number before the slash counts, so the field's own text can be changed in place and
    // confirmed.
    QTest::newRow("as the field shows it") << "1/3" << 1 << "1/3";
    // A number without a match moves nothing, and the field returns to the index it had.
    QTest::newRow("beyond the last") << "4" << -1 << "0/3";
    QTest::newRow("zero") << "0" << -1 << "0/3";
    QTest::newRow("nothing") << "" << -1 << "0/3";
}

void TestShowUnit::jump() {
    QFETCH(QString, typed);
    QFETCH(int, selectionStart);
    QFETCH(QString, index);
    Viewer v;
    v.Show(
        v.Write("a\xE4"
                "b\xE4"
                "c\xE4"
                "d"));
    auto* field = v.Child<QLineEdit>("IndexEdit");
    QVERIFY(!field->isReadOnly());
    field->setFocus();
    // Typing replaces a selected text; without this the digits would be added to "0/3". In the row
    // that types nothing, the field still holds "0/3" when Return is pressed.
    field->selectAll();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(v.Index(), index);
    if (selectionStart < 0) {
        QVERIFY(!v.Edit()->HasSelection());
        QCOMPARE(v.Edit()->Position(), 0u);
    } else {
        QCOMPARE(v.Edit()->SelectionStart(), static_cast<std::uint64_t>(selectionStart));
        QCOMPARE(v.Edit()->SelectedText(), QStringLiteral("ä"));
        // Next goes on from the place jumped to.
        v.Click(u'N');
        // The matches are two positions apart, so Next from 1 gives 3. After the last, at 5, it
        // goes to the end of the text, and 5 + 2 is that end, 7.
        QCOMPARE(v.Edit()->SelectionStart(), static_cast<std::uint64_t>(std::min(selectionStart + 2, 7)));
    }
    v.form.close();
}

void TestShowUnit::find_data() {
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("keys");           // F3, Shift+F3, Return, Shift+Return
    QTest::addColumn<QList<int>>("selections");  // the selection start after each key
    QTest::addColumn<int>("hits");

    // "Straße\nSTRASSE strasse\nstra" in Windows-1252: 0-6, 7-22, 23-27.
    QTest::newRow("case-insensitive, F3 across the end")
        << "strasse" << false << 0 << "F3 F3 F3" << QList<int>{7, 15, 7} << 2;
    // The search begins at the caret: 10 lies inside the first hit, so the next one is at 15.
    // "Straße" is no hit, since ß does not count as ss.
    QTest::newRow("from the caret") << "strasse" << false << 10 << "F3" << QList<int>{15} << 2;
    QTest::newRow("back across the start") << "strasse" << false << 0 << "Shift+F3 Shift+F3" << QList<int>{15, 7} << 2;
    // Only the word in small letters fits. F3 goes once round the text and comes back to the same
    // place, at 15.
    QTest::newRow("case-sensitive") << "strasse" << true << 0 << "F3 F3" << QList<int>{15, 15} << 1;
    // The four hits are at 0, 7, 15 and 23. The caret at 0 counts as being at the first one, so
    // Return begins with 7.
    QTest::newRow("Return in the bar") << "stra" << false << 0 << "Return Return Shift+Return" << QList<int>{7, 15, 7}
                                       << 4;
    // There is nothing from position 3 on, so the search goes round the end and finds the word at
    // 0.
    QTest::newRow("umlauts and sharp s") << "straße" << false << 3 << "F3" << QList<int>{0} << 1;
    // Without a hit the caret stays where the user put it.
    QTest::newRow("nothing found") << "xyz" << false << 2 << "F3" << QList<int>{2} << 0;
}

void TestShowUnit::find() {
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QList<int>, selections);
    QFETCH(int, hits);
    Viewer v;
    v.Show(
        v.Write("Stra\xDF"
                "e\r\nSTRASSE strasse\nstra"));
    v.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&v.form));
    v.Edit()->SetCaret(static_cast<std::uint64_t>(caret));
    auto* bar = v.Child<QWidget>("FindBar");
    QVERIFY(!bar->isVisible());
    QTest::keyClick(v.Edit(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    auto* edit = v.Child<QLineEdit>("FindEdit");
    QVERIFY(edit->hasFocus());
    // The box is set before anything is typed, so each search of this row runs with the same rule.
    v.Child<QCheckBox>("FindCaseCheck")->setChecked(matchCase);
    QTest::keyClicks(edit, needle);
    const QStringList keyList = keys.split(u' ');
    for (int k = 0; k < keyList.size(); ++k) {
        const QKeyCombination key = QKeySequence(keyList[k])[0];
        // F3 works wherever the focus is; Return only in the bar.
        QWidget* target = key.key() == Qt::Key_Return ? static_cast<QWidget*>(edit) : v.Edit();
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        // The search runs beside the window; a key pressed before it ended
        // steps once it has.
        QTRY_VERIFY_WITH_TIMEOUT(!v.form.findChild<QLabel*>(QStringLiteral("FindResult"))->text().startsWith(u'S'),
                                 600000);
        // The wait above takes a result text beginning with S as the sign that the search is still
        // running. The step has been made only once that text is gone, so the selection may not be
        // checked earlier.
        QCOMPARE(v.Edit()->SelectionStart(), static_cast<std::uint64_t>(selections[k]));
    }
    QCOMPARE(static_cast<int>(v.form.FindHits().size()), hits);
    const std::uint64_t line = v.Edit()->Text().LineOfPosition(v.Edit()->SelectionStart());
    if (hits > 0) {
        // Compared in small letters on both sides, since a search that ignores case also selects
        // "STRASSE".
        QCOMPARE(v.Edit()->SelectedText().toLower(), needle.toLower());
        // Found places are drawn apart from the red matches.
        QVERIFY(!v.Edit()->LineFindMarks(line).empty());
    }
    // Esc closes the bar and its marks, not the viewer.
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QVERIFY(v.form.isVisible());
    QVERIFY(v.Edit()->LineFindMarks(line).empty());
    v.form.close();
}

namespace {

// A converted text as a reader of the viewer sees it: decoded, lines
// joined by one line feed, no line end after the last line.
QString AsShown(const std::string& bytes, bool utf8) {
    QString text = utf8 ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                        : QString::fromStdString(veradiroz::Cp1252ToUtf8(bytes));
    // CR LF has to go first. If the single CR were replaced before it, each CR LF would turn into
    // two line feeds and show an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // Only one line end is taken off, as the viewer leaves out only the one after the last line:
    // "a\n\n" still ends in an empty line.
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text;
}

}  // namespace

void TestShowUnit::preview_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<bool>("skipComments");
    QTest::addColumn<bool>("skipRawText");
    QTest::addColumn<bool>("crlf");

    // One text with something for each option to act on: a comment, a script, "(c)" and all three
    // kinds of line end, and 0x1A with an ä behind it.
    const QByteArray cp1252(
        "<p>Gr\xFC\xDF"
        "e (c) 2001</p>\r\n<!-- \xE4 -->\n<script>s=\"\xF6\"</script>\r\xDC"
        "ber\x1A\xE4");
    // The same text in UTF-8, with a byte order mark in front and without the 0x1A.
    const QByteArray utf8 =
        "\xEF\xBB\xBF" +
        QString::fromStdString(veradiroz::Cp1252ToUtf8(cp1252.toStdString())).toUtf8().replace("\x1A", "");
    for (const bool isUtf8 : {false, true}) {
        // The three lowest bits of the counter stand for the three options: 5 is binary 101,
        // comments skipped and CR LF. With both encodings this makes 2 * 8 = 16 rows.
        for (int options = 0; options < 8; ++options) {
            const bool comments = (options & 1) != 0;
            const bool scripts = (options & 2) != 0;
            const bool crlf = (options & 4) != 0;
            QTest::addRow("%s%s%s%s", isUtf8 ? "UTF-8" : "Windows-1252", comments ? ", comments skipped" : "",
                          scripts ? ", scripts skipped" : "", crlf ? ", CR LF" : "")
                << (isUtf8 ? utf8 : cp1252) << isUtf8 << comments << scripts << crlf;
        }
    }
}

void TestShowUnit::preview() {
    QFETCH(QByteArray, file);
    QFETCH(bool, utf8);
    QFETCH(bool, skipComments);
    QFETCH(bool, skipRawText);
    QFETCH(bool, crlf);
    Viewer v;
    v.entries = veradiroz::DefaultEntries();
    // Keep leaves the mixed line ends as they are. The text shown is the same either way, as the
    // view shows each line end as one line feed; only the bytes and the offsets differ.
    v.options =
        veradiroz::WalkOptions{skipComments, skipRawText, crlf ? veradiroz::LineEnds::CrLf : veradiroz::LineEnds::Keep};
    v.encoding = veradiroz::EncodingChoice::Automatic;
    v.Show(v.Write(file));
    const QString plain = v.Edit()->PlainText();
    const std::size_t matches = v.form.MatchList()->size();

    auto* toggle = v.Child<QToolButton>("PreviewButton");
    QVERIFY(toggle->isEnabled());
    toggle->click();
    QVERIFY(!v.form.Loading());
    const MatchRules rules(v.entries, v.options, v.encoding);
    // The converter gets the text without the three bytes of the mark. The view shows the mark as
    // U+FEFF, so the comparison puts it back in front.
    const std::string body = file.mid(utf8 ? 3 : 0).toStdString();
    veradiroz::MemorySource source(body);
    veradiroz::StringSink sink;
    // The expected text comes from the conversion itself, run with the same rules. The preview is
    // thus held to what converting would write, and no second copy of the result has to be kept
    // here.
    const std::uint64_t replaced = veradiroz::ConvertStream(
        source, sink, rules, utf8 ? veradiroz::TextEncoding::Utf8 : veradiroz::TextEncoding::Windows1252);
    QCOMPARE(v.Edit()->PlainText(), (utf8 ? QStringLiteral("\uFEFF") : QString()) + AsShown(sink.text, utf8));
    QCOMPARE(v.form.MatchList()->size(), replaced);
    QCOMPARE(v.Status(), QStringLiteral("Vorschau: %1 Stellen geändert").arg(replaced));
    // Stepping through the preview selects each inserted replacement.
    QStringList selected;
    // Next can reach each place because the text begins with a tag: a replacement at position 0
    // would be passed over by the first step from the start.
    for (std::uint64_t k = 0; k < replaced; ++k) {
        v.Click(u'N');
        selected << v.Edit()->SelectedText();
    }
    for (const QString& text : selected) {
        // The default entries used here insert references, so a selection that is off by one
        // character loses its & or its semicolon.
        QVERIFY2(text.startsWith(u'&') && text.endsWith(u';'), qPrintable(selected.join(u' ')));
    }
    // The second click goes back to the file's own text and its own matches, which were noted
    // before the first.
    toggle->click();
    QCOMPARE(v.Edit()->PlainText(), plain);
    QCOMPARE(v.form.MatchList()->size(), matches);
    v.form.close();
}

void TestShowUnit::previewKeepsThePlaceAndSetsItsMarksApart() {
    Viewer v;
    v.Show(
        v.Write("a\xE4"
                "b\xE4"
                "c"));
    v.Click(u'L');
    QCOMPARE(v.Edit()->Marks().Colour(), veradiroz::ui::kMatchColour);
    v.Child<QToolButton>("PreviewButton")->click();
    QCOMPARE(v.Edit()->PlainText(), QStringLiteral("a&auml;b&auml;c"));
    QCOMPARE(v.Edit()->Marks().Colour(), veradiroz::ui::kPreviewColour);
    QVERIFY(veradiroz::ui::kPreviewColour != veradiroz::ui::kMatchColour);
    // One ä becomes the six characters of &auml;. The first runs from 1 to 6, b stands at 7, and
    // the second begins at 8.
    QCOMPARE(RedRanges(v.Edit()), (QStringList{"0:1+6", "0:8+6"}));
    // The second match is the second replacement.
    QCOMPARE(v.Index(), QStringLiteral("2/2"));
    QCOMPARE(v.Edit()->SelectionStart(), 8u);
    v.Click(u'F');
    QCOMPARE(v.Edit()->SelectedText(), QStringLiteral("&auml;"));
    // The way back keeps the number of the place as well, not the position: the first replacement
    // leads to the first match, at 1.
    v.Child<QToolButton>("PreviewButton")->click();
    QCOMPARE(v.Index(), QStringLiteral("1/2"));
    QCOMPARE(v.Edit()->SelectionStart(), 1u);
    v.form.close();
}

void TestShowUnit::theMoveToUtf8IsMarkedAndPreviewed() {
    Viewer v;
    veradiroz::Utf8Job job;
    job.decodeEntities = true;
    // With a job the marks follow the move to UTF-8 and not the entries alone: ä and ß form one
    // place of length 2, though the only entry names ä.
    v.form.SetUtf8JobSource([&job] { return std::optional<veradiroz::Utf8Job>(job); });
    v.Show(v.Write("<meta charset=latin1><p>&ouml; \xE4\xDF</p>"));
    // The label, the reference and the run of characters, in the file.
    QCOMPARE(v.form.MatchList()->size(), std::size_t{3});
    // "<meta charset=" takes 14 characters, so the label latin1 is 14 to 19. After > and <p> the
    // reference begins at 24, and after it and a space the two characters at 31.
    QCOMPARE(RedRanges(v.Edit()), (QStringList{"0:14+6", "0:24+6", "0:31+2"}));
    v.Child<QToolButton>("PreviewButton")->click();
    QVERIFY(!v.form.Loading());
    QCOMPARE(v.Edit()->PlainText(), QStringLiteral("<meta charset=utf-8><p>ö äß</p>"));
    // The view counts the bytes of a line: "ö" takes two.
    QCOMPARE(RedRanges(v.Edit()), (QStringList{"0:14+5", "0:23+2", "0:26+4"}));
    v.form.close();
}

void TestShowUnit::cancelledLoad() {
    Viewer v;
    // Reads half the file, then waits until the test lets it go on.
    QSemaphore halfRead;
    // The two semaphores fix the order of the two threads. halfRead tells the test that the reader
    // has reported half, and goOn holds the reader until the test has cancelled.
    QSemaphore goOn;
    // Set on the loading's thread, read on the test's.
    std::atomic<bool> stoppedInside = false;
    v.form.SetReader([&](const std::string& path, const veradiroz::ui::ViewerBytes::Progress& progress) {
        // The answer says whether to go on. Nothing has been cancelled at this point, so it is
        // dropped on purpose; the next call is the one that counts.
        static_cast<void>(progress(50, 100));
        halfRead.release();
        goOn.acquire();
        if (!progress(60, 100)) {
            stoppedInside = true;
            // An empty result means that the reading was given up. It is no failure, so no box may
            // come up for it.
            return std::optional<veradiroz::ui::ViewerBytes>();
        }
        return veradiroz::ui::ViewerBytes::ReadFile(path);
    });
    // With no time to wait, the window opens while the reader still stands still. The long wait
    // set by Viewer would keep it closed until the loading is over.
    v.form.SetLoadWait(std::chrono::milliseconds(0));
    const QString path = v.Write("\xE4");
    ErrorBoxAnswerer answerer;
    bool sawProgress = false;
    v.ShowModal(path, [&] {
        // The window is open and answers while the file loads.
        halfRead.acquire();
        auto* progress = v.Child<QProgressBar>("LoadProgress");
        // Half the reading is a quarter of the loading.
        QTRY_COMPARE_WITH_TIMEOUT(progress->value(), 25, 600000);
        sawProgress = progress->isVisible();
        QCOMPARE(v.Status(), QStringLiteral("Wird geladen..."));
        QCOMPARE(v.form.windowTitle(), QStringLiteral("Betrachter: ") + path);
        QVERIFY(v.form.Loading());
        QCOMPARE(v.Enabled(), QStringLiteral("00000"));
        QTest::mouseClick(v.Child<QPushButton>("CancelButton"), Qt::LeftButton);
        QVERIFY(!v.form.isVisible());
        // Released only after the cancel. The reader's next question must therefore be answered
        // with no, however the threads are scheduled.
        goOn.release();
    });
    QVERIFY(sawProgress);
    QVERIFY(!v.form.isVisible());
    // No file was shown before this one, so the caption goes back to its state at the start.
    QCOMPARE(v.form.windowTitle(), QStringLiteral("Betrachter:"));
    QVERIFY(v.form.MatchList() == nullptr);
    QCOMPARE(answerer.texts, QStringList());
    // The reading stopped where it next looked, and nothing it read is shown.
    QTRY_VERIFY_WITH_TIMEOUT(stoppedInside, 600000);
    // Delivers whatever the loading thread may still have queued for the window. Only then does
    // the missing list prove that a late result was dropped.
    QCoreApplication::processEvents();
    QVERIFY(v.form.MatchList() == nullptr);

    // The next showing loads as ever.
    v.form.SetReader([](const std::string& p, const veradiroz::ui::ViewerBytes::Progress& progress) {
        return veradiroz::ui::ViewerBytes::ReadFile(p, progress);
    });
    // The long wait comes back together with the plain reader: Show is followed directly by checks
    // that need the finished loading.
    v.form.SetLoadWait(std::chrono::minutes(10));
    v.Show(path);
    QCOMPARE(v.form.MatchList()->size(), 1u);
    v.form.close();
}

void TestShowUnit::refusedAfterTheViewerOpened() {
    Viewer v;
    QSemaphore goOn;
    v.form.SetReader([&](const std::string& path, const veradiroz::ui::ViewerBytes::Progress&) {
        // Holds the refusal back until the viewer is open. In failedShowing the same file is
        // refused earlier, and the window never appears.
        goOn.acquire();
        return veradiroz::ui::ViewerBytes::ReadFile(path);
    });
    v.form.SetLoadWait(std::chrono::milliseconds(0));
    v.encoding = veradiroz::EncodingChoice::Automatic;
    const QString path = v.Write("<meta charset=\"koi8-r\">\xE4");
    ErrorBoxAnswerer answerer;
    bool opened = false;
    v.form.FileName = path;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // The timer keeps running here, so the flag makes sure that goOn is released only once.
        if (QApplication::activeModalWidget() == &v.form && !opened) {
            opened = true;
            goOn.release();  // the file turns out refused while the viewer is open
        }
    });
    poll.start(10);
    // The answerer presses OK on the box that follows, which lets this call return.
    v.form.ShowModal();
    QVERIFY(opened);
    // The viewer closed before the box named the file.
    QVERIFY(!v.form.isVisible());
    QVERIFY(v.form.Refused());
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("„Kodierung nicht unterstützt: koi8-r“.\n") + path});
}

void TestShowUnit::replacedJobShowsNothing() {
    // Under this policy a new job takes the place of the one before. A job runs on a thread of its
    // own and returns a function, which the run calls later on the window's thread to show the
    // result.
    veradiroz::ui::TBackgroundRun work(veradiroz::ui::TBackgroundRun::Policy::Replace);
    QSemaphore firstMayEnd;
    QStringList shown;
    work.Start(
        [&](veradiroz::ui::TBackgroundRun::Worker&) -> veradiroz::ui::TBackgroundRun::Shown {
            firstMayEnd.acquire();
            return [&] { shown << QStringLiteral("first"); };
        },
        nullptr);
    work.Start(
        [&](veradiroz::ui::TBackgroundRun::Worker&) -> veradiroz::ui::TBackgroundRun::Shown {
            return [&] { shown << QStringLiteral("second"); };
        },
        nullptr);
    // Waits for the job that counts now, the second. The first is still held by its semaphore, so
    // a wait that included it would not end in time.
    QVERIFY(work.FinishWithin(std::chrono::minutes(10)));
    firstMayEnd.release();
    // The first job ends after it was replaced: what it would show is dropped.
    work.WaitForAll();
    // A result travels through the event queue. If the first job had left one there, it would now
    // be added to the list.
    QCoreApplication::processEvents();
    QCOMPARE(shown, QStringList{QStringLiteral("second")});

    // A job's failure reaches the window's thread as a value.
    QString failure;
    work.Start(
        [](veradiroz::ui::TBackgroundRun::Worker&) -> veradiroz::ui::TBackgroundRun::Shown {
            throw std::runtime_error("kaputt");
        },
        [&](const std::exception_ptr& error) {
            try {
                // An exception_ptr cannot be looked into directly; throwing it again in the
                // receiving thread is the way to its text.
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        });
    QVERIFY(work.FinishWithin(std::chrono::minutes(10)));
    QCOMPARE(failure, QStringLiteral("kaputt"));
}

void TestShowUnit::cancelledJobByPolicy() {
    using veradiroz::ui::TBackgroundRun;
    // A job stops by returning once its token says so; whether what it then
    // returns is shown depends on the policy.
    const struct {
        TBackgroundRun::Policy policy;
        // What Running() answers right after Cancel(), before the job's thread has been waited
        // for.
        bool runningAfterCancel;
        QStringList shown;
    } cases[] = {
        // The session's work shows what it did up to the stop.
        {TBackgroundRun::Policy::Queue, true, {QStringLiteral("stopped")}},
        // The viewer's is forgotten at once.
        {TBackgroundRun::Policy::Replace, false, {}},
    };
    for (const auto& c : cases) {
        TBackgroundRun work(c.policy);
        QStringList shown;
        std::mutex mutex;
        std::condition_variable_any never;
        QVERIFY(work.Start(
            [&](TBackgroundRun::Worker& worker) -> TBackgroundRun::Shown {
                std::unique_lock lock(mutex);
                // The condition is never true, so only the stop request ends the wait, and the job
                // cannot finish before the cancel. The wait with a stop token exists only for
                // condition_variable_any.
                never.wait(lock, worker.Stop(), [] { return false; });
                return [&] { shown << QStringLiteral("stopped"); };
            },
            nullptr));
        QVERIFY(work.Running());
        // One run at a time for the session's work; the viewer's next job
        // would replace this one.
        if (c.policy == TBackgroundRun::Policy::Queue) {
            // Start refuses by returning false, and the job handed over here never runs. The one
            // already running is not disturbed.
            QVERIFY(!work.Start([](TBackgroundRun::Worker&) -> TBackgroundRun::Shown { return {}; }, nullptr));
        }
        work.Cancel();
        // A queued run still counts as running, since its result is yet to be shown. Under Replace
        // the job no longer belongs to the run, even if its thread has not ended.
        QCOMPARE(work.Running(), c.runningAfterCancel);
        work.WaitForAll();
        // A result is shown by an event on this thread, so the waiting above is not enough: the
        // list would still be empty for the queue.
        QCoreApplication::processEvents();
        QCOMPARE(shown, c.shown);
        QVERIFY(!work.Running());
    }
}

void TestShowUnit::accessibleTextAndSelection() {
    // Qt sets up its accessibility support only when something asks for it. No screen reader runs
    // during the test, so it is switched on by hand.
    QAccessible::setActive(true);
    Viewer v;
    v.SetEntries({"\xFC-->&uuml;"});
    v.Show(
        v.Write("Gr\xFC\xDF"
                "e\r\nM\xFCnchen"));
    const char* names[] = {"ExitButton", "FirstButton", "PrevButton", "NextButton", "LastButton"};
    const QStringList hints{"Beenden", "Erstes", "Zurück", "Vor", "Letztes"};
    for (int i = 0; i < 5; ++i) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(v.Child<QToolButton>(names[i]));
        QCOMPARE(button->text(QAccessible::Name), hints[i]);
    }
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(v.Edit());
    QVERIFY(view != nullptr);
    QAccessibleTextInterface* text = view->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("Grüße\nMünchen"));
    QCOMPARE(text->selectionCount(), 0);
    v.Click(u'L');
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(text->text(start, end), QStringLiteral("ü"));
    // The text is "Grüße" at 0 to 4, the line feed at 5, M at 6 and ü at 7. The cursor stands
    // behind the selection, at 8.
    QCOMPARE(start, 7);
    QCOMPARE(text->cursorPosition(), 8);
    // A reader may move the selection too.
    text->setSelection(0, 2, 4);
    // The end is not included: from 2 to 4 are the characters at 2 and 3.
    QCOMPARE(v.Edit()->SelectedText(), QStringLiteral("üß"));

    // In UTF-8 a character is several positions of the view but one of the bus.
    v.entries = {"\xC3\xBC-->&uuml;"};
    v.encoding = veradiroz::EncodingChoice::Utf8;
    v.Show(v.Write(QStringLiteral("Grüße\nMünchen").toUtf8()));
    // Asked for again, as the view now holds another text in another encoding.
    view = QAccessible::queryAccessibleInterface(v.Edit());
    text = view->textInterface();
    // 5 letters, one line feed and 7 letters. In the view's own positions the last ü stands at 9,
    // because ü and ß in the first line take two bytes each; a screen reader still has to get 7.
    QCOMPARE(text->characterCount(), 13);
    v.Click(u'L');
    text->selection(0, &start, &end);
    QCOMPARE(start, 7);
    QCOMPARE(end, 8);
    v.form.close();
}

void TestShowUnit::stepsThroughTheListsFiles() {
    Viewer v;
    // The three files differ in what they prove: one place far to the right, two places, and none.
    // Each needs its own name, or the later ones would overwrite the first.
    const QStringList files{v.Write(QByteArray(300, 'x') + "\xE4", QStringLiteral("a.html")),
                            v.Write("b\xE4\xE4", QStringLiteral("b.html")), v.Write("c", QStringLiteral("c.html"))};
    // Gives the list and the number of the file in it that is about to be shown. The steps to
    // other files start from that number, so it has to fit the path passed to Show.
    v.form.SetFiles(files, 0);
    v.Show(files[0]);
    v.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&v.form));
    auto* next = v.Child<QToolButton>("NextFileButton");
    auto* previous = v.Child<QToolButton>("PrevFileButton");
    QVERIFY(next->isEnabled());
    QVERIFY(!previous->isEnabled());
    // The place at the end of a long line scrolls the view sideways.
    v.Click(u'N');
    QCOMPARE(v.Index(), QStringLiteral("1/1"));
    QVERIFY(v.Edit()->horizontalScrollBar()->value() > 0);

    // The next file opens at its start, scrolled to the left, in the same viewer.
    QTest::keyClick(v.Edit(), Qt::Key_PageDown, Qt::ControlModifier);
    // A step changes FileName itself, without the caller setting it, and the window stays open
    // meanwhile.
    QCOMPARE(v.form.FileName, files[1]);
    QCOMPARE(v.form.CurrentFile(), qsizetype{1});
    QCOMPARE(v.Index(), QStringLiteral("0/2"));
    QCOMPARE(v.Edit()->SelectionStart(), std::uint64_t{0});
    QCOMPARE(v.Edit()->horizontalScrollBar()->value(), 0);
    QVERIFY(v.form.isVisible());
    QVERIFY(previous->isEnabled());
    QTest::keyClick(v.Edit(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(v.form.FileName, files[2]);
    QCOMPARE(v.Status(), QStringLiteral("Stellen: 0"));
    QVERIFY(!next->isEnabled());
    // Past the end nothing happens.
    v.form.StepFile(1);
    // The call goes to the form directly, past the button that is switched off, so the limit has
    // to be kept by the form as well.
    QCOMPARE(v.form.FileName, files[2]);
    QTest::keyClick(v.Edit(), Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(v.form.FileName, files[1]);
    QCOMPARE(v.Index(), QStringLiteral("0/2"));
    v.form.close();

    // Without a list of files the steps stay off.
    v.form.SetFiles({}, -1);
    // The same file as before, but with an empty list it has no neighbours.
    v.Show(files[1]);
    QVERIFY(!next->isEnabled() && !previous->isEnabled());
    v.form.close();
}

void TestShowUnit::findMarksGoWithTheBarAndTheFile() {
    Viewer v;
    const QStringList files{v.Write("an a", QStringLiteral("a.html")), v.Write("aaa", QStringLiteral("b.html"))};
    v.form.SetFiles(files, 0);
    v.Show(files[0]);
    v.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&v.form));
    auto* edit = v.Child<QLineEdit>("FindEdit");
    QTest::keyClick(v.Edit(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("a"));
    // The search runs beside the window, so the number of hits is waited for. "an a" holds two,
    // and "aaa" in the next file three.
    QTRY_COMPARE(v.form.FindHits().size(), std::size_t{2});
    // The open bar searches the next file too.
    v.form.StepFile(1);
    QTRY_COMPARE(v.form.FindHits().size(), std::size_t{3});
    // Esc closes the bar, and its marks go with it.
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(v.form.FindHits().empty());
    v.form.StepFile(-1);
    QVERIFY(v.form.FindHits().empty());
    // Closing the viewer closes the bar: the next showing marks nothing.
    QTest::keyClick(v.Edit(), Qt::Key_F, Qt::ControlModifier);
    // Nothing is typed this time: the bar still holds the "a" from before and searches for it as
    // soon as it opens again.
    QTRY_COMPARE(v.form.FindHits().size(), std::size_t{2});
    v.form.close();
    v.Show(files[1]);
    v.form.activateWindow();
    // The window was closed in between and has to become active again; by then a search left over
    // would have had time to report.
    QVERIFY(QTest::qWaitForWindowActive(&v.form));
    QVERIFY(!v.Child<QWidget>("FindBar")->isVisible());
    QVERIFY(v.form.FindHits().empty());
    v.form.close();
}

void TestShowUnit::firstSizeFitsTheScreen() {
    Viewer v;
    const QString path = v.Write("x");
    const QRect room = v.form.screen()->availableGeometry();
    v.form.resize(room.size() * 2);
    // Twice the size of the screen's free area and starting from its middle, the window reaches
    // far out at the right and at the bottom. Showing it has to correct both size and place.
    v.form.move(room.topLeft() + QPoint(room.width() / 2, room.height() / 2));
    QRect shown;
    // Noted while the window is open; this is the area without the title bar and the frame.
    v.ShowModal(path, [&] { shown = v.form.geometry(); });
    QVERIFY2(room.contains(shown), qPrintable(QStringLiteral("%5x%6: %1,%2 %3x%4")
                                                  .arg(room.width())
                                                  .arg(room.height())
                                                  .arg(shown.x())
                                                  .arg(shown.y())
                                                  .arg(shown.width())
                                                  .arg(shown.height())));
}

void TestShowUnit::closedViewerLeavesNoWindow() {
    // A screen reader lists every window the program holds, hidden or not.
    Viewer v;
    const QString path = v.Write("x");
    v.ShowModal(path, [] {});
    // Closing only hides a window: the native one behind it lives on until ReleaseWindow gives it
    // up.
    QVERIFY(v.form.windowHandle() != nullptr);
    v.form.ReleaseWindow();
    QVERIFY(v.form.windowHandle() == nullptr);
    // It opens again as before.
    bool shownAgain = false;
    // Showing creates the native window anew, so releasing it must not leave the form unusable.
    v.ShowModal(path, [&] { shownAgain = v.form.isVisible(); });
    QVERIFY(shownAgain);
}

// Written out instead of using Qt Test's macro because the tests need CountingApplication, and an
// application object has to exist before the first widget. The result of qExec is the exit code,
// and it is not 0 when a test failed.
int main(int argc, char** argv) {
    CountingApplication app(argc, argv);
    TestShowUnit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_showunit.moc"
