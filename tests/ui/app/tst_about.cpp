/*
 * Checks the Info box: its texts, size and place, the keys that close it, and its opening from the
 * main form. Qt Test calls the private slots itself, running closing once for each row of
 * closing_data and cleanup after each run.
 */
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

#include "app/About.h"
#include "app/Application.h"
#include "main/MainUnit.h"
#include "tst_support.h"

using namespace veradiroz::ui;
using veradiroz::ui::testing::Child;
using veradiroz::ui::testing::ModalAnswer;

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void contents();
    void closing_data();
    void closing();
    void aboutButtonShowsIt();
};

// Boxes and forms on a test's stack are gone by now, so a top-level widget still here was left
// behind and fails that test.
void TestAbout::cleanup() { QVERIFY(QApplication::topLevelWidgets().isEmpty()); }

void TestAbout::contents() {
    TAboutBox box;
    QCOMPARE(box.windowTitle(), QStringLiteral("Info"));
    QCOMPARE(Child<QLabel>(box, "ProductName")->text(), QStringLiteral("Dedivozo Veradiroz"));
    const auto* version = Child<QLabel>(box, "Version");
    QCOMPARE(version->text(), QStringLiteral("Version 1.0 Sep-1999"));
    QVERIFY(version->wordWrap());
    QVERIFY(!Child<QLabel>(box, "Copyright")->text().isEmpty());
    QCOMPARE(Child<QLabel>(box, "Comments")->text(), QString());
    const auto* ok = Child<QPushButton>(box, "OKButton");
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());
    QCOMPARE(Child<QFrame>(box, "Panel")->palette().color(QPalette::Window), QColor(242, 252, 203));
    QCOMPARE(Child<QLabel>(box, "ProgramIcon")->size(), QSize(32, 32));
    QVERIFY(box.width() >= 298 && box.height() >= 213);
    // Equal limits mean the user cannot resize the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());

    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // "Version 1.0" above "Sep-1999".
    const int line = version->fontMetrics().lineSpacing();
    // With a line spacing of 16 the label must be 32 to 47 high: one line or three would fail.
    QVERIFY(version->height() >= 2 * line && version->height() < 3 * line);
    QCOMPARE(box.frameGeometry().center(), box.screen()->availableGeometry().center());
}

void TestAbout::closing_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter presses OK") << int(Qt::Key_Return) << true << int(QDialog::Accepted);
    // The 0 only fills the column; closing compares the result just for rows that close the box.
    QTest::newRow("Esc does nothing") << int(Qt::Key_Escape) << false << 0;
}

void TestAbout::closing() {
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(int, result);

    TAboutBox box;
    box.show();
    // Waits for activation, not mere exposure, so the box can take the key.
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QTest::keyClick(&box, static_cast<Qt::Key>(key));
    QCOMPARE(box.isVisible(), !closes);
    if (closes) {
        QCOMPARE(box.result(), result);
    }
    // The window's own close button always closes it.
    box.close();
    QVERIFY(!box.isVisible());
}

void TestAbout::aboutButtonShowsIt() {
    TMainForm form;
    // The form owns the box as its parent, so it must not be deleted here and still exists for the
    // last check.
    auto* box = new TAboutBox(&form);
    form.SetAboutBox(box);
    form.show();
    // Has to be in place before the click, because a modal box with its own event loop would keep
    // mouseClick from returning until it is closed.
    ModalAnswer answer([](QWidget* modal) {
        if (auto* about = qobject_cast<TAboutBox*>(modal)) {
            Child<QPushButton>(*about, "OKButton")->click();
        }
    });
    QTest::mouseClick(Child<QPushButton>(form, "AboutButton"), Qt::LeftButton);
    QVERIFY(answer.Answered());
    QCOMPARE(answer.Seen().className, QStringLiteral("veradiroz::ui::TAboutBox"));
    QCOMPARE(answer.Seen().title, QStringLiteral("Info"));
    QVERIFY(!box->isVisible());
}

int main(int argc, char** argv) {
    // Widgets need the application object, so it comes before the tests.
    TApplication app(argc, argv);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_about.moc"
