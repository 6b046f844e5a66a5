/*
 * Drives the main window as a user would, with mouse clicks, keys and drops, and checks what its
 * controls, the files on disk and the stored settings hold afterwards. QTest calls init before and
 * cleanup after each data row, so a row starts from a fresh folder, freshly written settings with
 * no entries, and a new window. Most tests write pages with File, name them in chosen_, which the
 * window's file chooser hands back, and send text steps through Run, which waits for the
 * background work to end. A modal message box holds up the code that opened it, so the object that
 * answers a box has to exist before the step that raises it. main points the settings at a
 * temporary folder before the first window is made.
 */
#include <sys/stat.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <QMenu>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/Application.h"
#include "main/Desktop.h"
#include "work/BackgroundRun.h"
#include "work/EntryListModel.h"
#include "work/FileListModel.h"
#include "main/FilesListGrid.h"
#include "main/MainUnit.h"
#include "main/StatusTexts.h"
#include "work/Session.h"
#include "work/Settings.h"
#include "viewer/ShowUnit.h"
#include "tst_support.h"

using namespace veradiroz::ui;
using veradiroz::ui::testing::Child;
using veradiroz::ui::testing::ModalAnswer;
using veradiroz::ui::testing::ReadFile;
using veradiroz::ui::testing::WriteFile;
using Mode = TMainForm::TransferMode;

namespace {

const QString kAllDefaultsHint = QStringLiteral("Alle Standard-Einträge hinzufügen");

// Tests refer to these entries by position, both here and in DefaultListBox while the first set is
// shown: 0 is "ä", 2 is "ö", 4 is "ß", 7 is "(c)". Another order would change what a step such as
// "select DefaultListBox 7" means and which slices, such as mid(2, 5), are expected.
const QStringList kDefaults = {
    QStringLiteral("ä-->&auml;"), QStringLiteral("Ä-->&Auml;"),   QStringLiteral("ö-->&ouml;"),
    QStringLiteral("Ö-->&Ouml;"), QStringLiteral("ß-->&szlig;"),  QStringLiteral("ü-->&uuml;"),
    QStringLiteral("Ü-->&Uuml;"), QStringLiteral("(c)-->&copy;"),
};

// Reads the model and not the painted rows, so entries scrolled out of sight are included too.
QStringList Texts(const QListView* list) {
    QStringList texts;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        // The entries as they stand; the display shows blanks as signs.
        texts << list->model()->index(row, 0).data(Qt::EditRole).toString();
    }
    return texts;
}

// Presses a button of the next message box by its caption, ticking its
// check box first when asked; notes the box's text.
class PressInBox : public QObject {
public:
    // Works from a timer because a modal box runs its own event loop inside the step that opened
    // it: code placed after that step would run only once the box is closed. Timer events still
    // arrive in that inner loop.
    PressInBox(QString caption, bool tick) : caption_(std::move(caption)), tick_(tick) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The box may not be open yet, or open but not shown. The timer keeps running and
            // looks again at the next tick.
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            // Stopped before the click, so one object answers one box. Without this a later tick
            // could press a button in a box that the click itself brings up.
            timer_.stop();
            text_ = box->text();
            if (tick_ && box->checkBox() != nullptr) {
                box->checkBox()->setChecked(true);
            }
            for (QAbstractButton* button : box->buttons()) {
                // The caption is compared with the button's raw text and has to match it exactly.
                // With no match nothing is clicked and the box stays open.
                if (button->text() == caption_) {
                    button->click();
                }
            }
        });
        // Looks every 10 ms from now on, and takes the first visible message box to be the
        // expected one. Create the object only after any earlier box is done with.
        timer_.start(10);
    }
    // Empty until a box has been found, so a test can wait for the box with QTRY_COMPARE on this
    // text.
    [[nodiscard]] const QString& Text() const { return text_; }

private:
    QString caption_;
    bool tick_;
    QString text_;
    QTimer timer_;
};

}  // namespace

// QTest finds the tests through the private slots: a slot named like another with _data added
// fills the table that the other one reads with QFETCH. The helpers stand in the plain private
// section below so that they are not run as tests.
class TestMainUnit : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void controls_data();
    void controls();
    void labels();
    void tabOrder();
    void keyboard();
    void germanDialogs();

    void modes_data();
    void modes();
    void transferClicks_data();
    void transferClicks();
    void entrySets();
    void duplicateOwnEntryWarns();
    void entryOutsideWindows1252IsAccepted();
    void ownEntryIsAppliedAsTyped_data();
    void ownEntryIsAppliedAsTyped();
    void storedEntriesWithoutSearchTextArePassedOver();

    void addFiles();
    void addFolder();
    void aSortedGridStaysSortedAsRowsArrive();
    void dropFiles_data();
    void dropFiles();
    void oneRowPerFile();
    void optionRecounts_data();
    void optionRecounts();
    void encodingColumn();
    void lineEnds_data();
    void lineEnds();
    void nameColumnGrowsWithTheWindow();
    void openDialogStartsInTheLastFolder();
    void cancel_data();
    void cancel();
    void removeSelection_data();
    void removeSelection();
    void addingGoesPastFilesThatCannotBeRead();
    void conversionGoesPastFilesItCannotConvert();
    void statusLinesSpeakOfOneInTheSingular();
    void undo_data();
    void undo();
    void errorBoxPeriodRule_data();
    void errorBoxPeriodRule();
    void startConvertsTheListedFiles();
    void startAsksOnceAboutFilesTheEncodingGetsWrong();
    void showAndDoubleClick();
    void exitClosesTheWindow();
    void openDialogFilters_data();
    void openDialogFilters();

    void firstStartHasTheDefaults();
    void settingsComeBackAfterARestart();
    void restoreDefaults();
    void settingsThatAreNoRegularFileAreLeftAlone_data();
    void settingsThatAreNoRegularFileAreLeftAlone();
    void startWithoutEntriesChangesNothing();
    void leavingAfterAConversion();
    void shadowedEntriesAndInvisibleSearchTexts_data();
    void shadowedEntriesAndInvisibleSearchTexts();
    void actionsOffWhileTheyWouldDoNothing();
    void desktopKeys();
    void recentFoldersAndTheFolderDialogsStart();
    void riskyOptionsAreInSight_data();
    void riskyOptionsAreInSight();
    void theMoveToUtf8LeavesTheEntitiesOptionsAside();
    void longWorkInTheBackgroundIsNotified();
    void accessibleNames();
    void drawing();
    void leavingDuringWork_data();
    void leavingDuringWork();
    void leavingWhenTheWorkEndsDuringTheQuestion_data();
    void leavingWhenTheWorkEndsDuringTheQuestion();

private:
    // The settings the next window starts from: the first start's, changed.
    // No change means nothing stored, the very first start.
    static void StartWith(const std::function<void(StoredSettings&)>& change);
    // Called a second time within a test, it serves as a restart of the program: the new window
    // takes up the settings as they are stored at that moment.
    void CreateForm();
    // The same for a start that says something first: its box takes the
    // activation the window would get.
    void CreateFormWithNotice();
    QWidget* Control(const QString& name) const;
    void Run(const QStringList& steps);
    void ShowPageOf(const QWidget* control);
    QString File(const QString& name, const QByteArray& bytes);
    QStringList GridColumn(int column) const;
    // Adds chosen_ through the add button and waits for the counts.
    void AddChosen();
    void WaitIdle();

    // A new folder for each data row. It outlives the window, whose rows name files in it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TMainForm> form_;
    // Points into the window that form_ owns. It is cleared before that window is destroyed and
    // set again once a new one exists; copies of it do not survive CreateForm.
    const MainFormControls* ui_ = nullptr;
    QStringList chosen_;                  // what the file chooser gives; cancelled when empty
    std::unique_ptr<PressInBox> answer_;  // presses a button of the next question
    QString folderChosen_;                // the same for the folder chooser
    // Counts calls of the file chooser and the folder chooser together, those answered with a
    // cancel included.
    int chooserCalls_ = 0;
};

void TestMainUnit::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Every test but the first-start ones begins with an empty entry list.
    StartWith([](StoredSettings& stored) { stored.entries.clear(); });
    // Comes after the settings are written, because the window reads them while it starts.
    CreateForm();
}

void TestMainUnit::StartWith(const std::function<void(StoredSettings&)>& change) {
    // Whatever a test left there, a link or a FIFO too.
    const QByteArray path = QFile::encodeName(SettingsPath());
    // unlink removes a file, a FIFO or a link itself, not what the link names. ENOENT means there
    // was nothing to remove. A folder makes unlink fail in another way, and rmdir then takes it
    // away if it is empty.
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        QDir().rmdir(SettingsPath());
    }
    if (change) {
        StoredSettings stored = FirstStartSettings();
        change(stored);
        SettingsStore store = OpenSettings();
        // qFatal ends the whole run. A failed QVERIFY would only leave this helper, and the test
        // would go on with settings it did not ask for.
        if (!store.settings || !SaveSettings(*store.settings, stored).isEmpty()) {
            qFatal("the settings cannot be written");
        }
    }
}

// Installs no choosers, leaves chosen_ as it is and does not wait for the window to become active,
// since the box in front of it holds the activation. The caller creates the answering object first
// and waits for it afterwards.
void TestMainUnit::CreateFormWithNotice() {
    ui_ = nullptr;
    form_.reset();
    form_ = std::make_unique<TMainForm>();
    ui_ = &form_->Controls();
    form_->show();
}

void TestMainUnit::CreateForm() {
    // Cleared first so that nothing can reach the old window's controls through it while that
    // window is being destroyed.
    ui_ = nullptr;
    form_.reset();
    form_ = std::make_unique<TMainForm>();
    ui_ = &form_->Controls();
    // The chooser answers are emptied as well, so a test that restarts the window has to set
    // chosen_ or folderChosen_ again before it adds anything.
    chosen_.clear();
    folderChosen_.clear();
    chooserCalls_ = 0;
    // Takes the place of the file dialog, so that adding files opens no modal window. chosen_ is
    // read when the chooser is called and not when it is installed, so a test may change it
    // between two clicks.
    form_->SetFileChooser([this](QWidget*) -> std::optional<QStringList> {
        ++chooserCalls_;
        if (chosen_.isEmpty()) {
            return std::nullopt;
        }
        return chosen_;
    });
    form_->SetFolderChooser([this](QWidget*) -> std::optional<QString> {
        ++chooserCalls_;
        if (folderChosen_.isEmpty()) {
            return std::nullopt;
        }
        return folderChosen_;
    });
    form_->show();
    form_->activateWindow();
    // An inactive window gives none of its controls the focus, and the steps and checks that rely
    // on hasFocus or on shortcuts would fail.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    WaitIdle();
}

void TestMainUnit::cleanup() {
    ui_ = nullptr;
    form_.reset();
    dir_.reset();
    // Runs after the window is gone, so any top-level widget still found was left behind by the
    // test, for example a box nobody closed.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

QWidget* TestMainUnit::Control(const QString& name) const { return form_->findChild<QWidget*>(name); }

// Runs steps such as "focus DefaultListBox", "select DefaultListBox 2,0",
// "choose DefaultSetBox 1", "type FromEdit ä", "click HandleOneButton",
// "write a.html ää" as a user
// would: the page holding a control is opened before it is used.
void TestMainUnit::Run(const QStringList& steps) {
    // A check that fails in here returns from Run only. The test is marked as failed but carries
    // on with the lines after the call.
    for (const QString& step : steps) {
        // Splitting at single blanks keeps empty words, so blanks typed at either end survive:
        // "type ToEdit  &copy;" gives "type", "ToEdit", "" and "&copy;", and joining from the
        // third word on yields " &copy;" with its leading blank.
        const QStringList words = step.split(u' ');
        // For "tab", "write" and "answer" the second word names no control and this is null. Those
        // steps are dealt with before the null check below.
        QWidget* control = Control(words.value(1));
        // Clicks the tab itself instead of setting the index, so that whatever focus or mode
        // change a real click causes is part of the test.
        if (words[0] == QStringLiteral("tab")) {
            QTabBar* tabs = ui_->PageControl->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(words[1].toInt()).center());
            QCOMPARE(ui_->PageControl->currentIndex(), words[1].toInt());
            continue;
        }
        if (words[0] == QStringLiteral("write")) {
            // The text is stored as Latin-1, one byte a character, so "äää" becomes three bytes
            // E4. A step without a third word writes an empty file, and the content cannot hold
            // blanks, as the split would cut it there.
            WriteFile(dir_->filePath(words[1]), words.value(2).toLatin1());
            continue;
        }
        // The caption is made of all the words after "answer", so "answer Alle löschen" presses
        // the button with that two-word caption. The step has to stand directly before the one
        // that brings up the question. Assigning answer_ also destroys the previous answerer and
        // its timer.
        if (words[0] == QStringLiteral("answer")) {
            // The question the next step asks gets this button.
            answer_ = std::make_unique<PressInBox>(words.mid(1).join(u' '), false);
            continue;
        }
        QVERIFY2(control != nullptr, qPrintable(step));
        ShowPageOf(control);
        if (words[0] == QStringLiteral("focus")) {
            control->setFocus(Qt::TabFocusReason);
            // Fails when the control refuses the focus, for example because it is disabled,
            // instead of letting the test go on with the wrong focus and so the wrong mode.
            QVERIFY2(control->hasFocus(), qPrintable(step));
        } else if (words[0] == QStringLiteral("select")) {
            auto* list = qobject_cast<QListView*>(control);
            // The rows named become the whole selection, in whatever order they are written: "2,0"
            // and "0,2" select the same two rows. No mouse is involved, so a test that needs the
            // list's mode gives it the focus in a step of its own.
            list->clearSelection();
            for (const QString& row : words[2].split(u',')) {
                list->selectionModel()->select(list->model()->index(row.toInt(), 0), QItemSelectionModel::Select);
            }
        } else if (words[0] == QStringLiteral("type")) {
            auto* edit = qobject_cast<QLineEdit*>(control);
            edit->setFocus(Qt::MouseFocusReason);
            // The step replaces the old text, so "type FromEdit x" leaves "x" whatever stood there
            // before.
            edit->clear();
            // Key by key, with characters no key code names.
            for (const QChar c : words.mid(2).join(u' ')) {
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        } else if (words[0] == QStringLiteral("choose")) {
            auto* box = qobject_cast<QComboBox*>(control);
            box->setFocus(Qt::MouseFocusReason);
            // Sets the choice without opening the drop-down list. A choice may start a recount in
            // the background, for which the next line waits.
            box->setCurrentIndex(words[2].toInt());
            WaitIdle();
        } else if (words[0] == QStringLiteral("click")) {
            // The click is sent to a disabled control as well, which ignores it; the row about the
            // disabled ">>" depends on that. The centre is the default place to click, and check
            // boxes and radio buttons move it to their indicator below.
            QPoint at = control->rect().center();
            if (auto* box = qobject_cast<QCheckBox*>(control)) {
                // The box reacts to its indicator and caption, not the whole width.
                QStyleOptionButton option;
                option.initFrom(box);
                at = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
            } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
                QStyleOptionButton option;
                option.initFrom(radio);
                at = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio).center();
            }
            QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, at);
            // The click returns once a modal box it raised is closed, but work it started in the
            // background may still be running. Checks after Run may therefore rely on finished
            // counts.
            WaitIdle();
        } else if (words[0] == QStringLiteral("return")) {
            QTest::keyClick(control, Qt::Key_Return);
            WaitIdle();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

// A control that lies on no page, such as StartButton below the pages, matches none of them and
// the page shown stays as it is.
void TestMainUnit::ShowPageOf(const QWidget* control) {
    for (int page = 0; page < ui_->PageControl->count(); ++page) {
        if (ui_->PageControl->widget(page)->isAncestorOf(control)) {
            ui_->PageControl->setCurrentIndex(page);
        }
    }
}

// The bytes go to disk as given. Most tests use "\xE4", an ä in Windows-1252, which standing alone
// is not valid UTF-8. The full path comes back, ready for chosen_ and ReadFile.
QString TestMainUnit::File(const QString& name, const QByteArray& bytes) {
    const QString path = dir_->filePath(name);
    WriteFile(path, bytes);
    return path;
}

// click() works whatever page is shown and does not switch to the files page, as a step through
// Run would. It does nothing while the button is disabled.
void TestMainUnit::AddChosen() {
    ui_->AddButton->click();
    WaitIdle();
}

// Keeps the event loop running while it waits, for at most 20 seconds. On a timeout the test is
// marked as failed, but only this helper returns.
void TestMainUnit::WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!form_->Working(), 20000); }

QStringList TestMainUnit::GridColumn(int column) const {
    QStringList cells;
    const QAbstractItemModel* model = ui_->FilesListGrid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QString cell = model->index(row, column).data().toString();
        // The name column holds the full path. Cutting it to the file name lets the tests write
        // their expected rows without the temporary folder's path.
        cells << (column == 0 && !cell.isEmpty() ? QFileInfo(cell).fileName() : cell);
    }
    return cells;
}

void TestMainUnit::startState() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("Dedivozo Veradiroz 1.0"));
    QCOMPARE(ui_->PageControl->count(), 3);
    QCOMPARE(ui_->PageControl->tabText(0), QStringLiteral("Ersetzen"));
    QCOMPARE(ui_->PageControl->tabText(1), QStringLiteral("Dateien"));
    QCOMPARE(ui_->PageControl->tabText(2), QStringLiteral("Optionen"));
    QCOMPARE(ui_->PageControl->currentIndex(), 1);
    // With no files, adding them is the first thing to do.
    QCOMPARE(QApplication::focusWidget(), ui_->AddButton);
    QVERIFY(!ui_->StartButton->isEnabled());
    QVERIFY(ui_->NoCommentsCheck->isChecked());
    QCOMPARE(ui_->EncodingBox->currentText(), QStringLiteral("Automatisch erkennen"));
    // Other tests choose encodings by index: 0 detects, 1 is Windows-1252 and 3 is UTF-8. A new
    // choice put between them would change what steps such as "choose EncodingBox 3" do.
    QCOMPARE(ui_->EncodingBox->count(), 4);
    QVERIFY(!ui_->CrLfCheck->isChecked());
    QVERIFY(ui_->NoScriptsCheck->isChecked());
    QCOMPARE(Texts(ui_->DefaultListBox), kDefaults);
    // Empty because init stored settings without entries. With nothing stored at all the list
    // starts with the defaults, as firstStartHasTheDefaults checks.
    QCOMPARE(ui_->TransformListBox->model()->rowCount(), 0);
    QCOMPARE(ui_->DefaultListBox->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(ui_->TransformListBox->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(ui_->FromEdit->text().isEmpty() && ui_->ToEdit->text().isEmpty());

    // Sized for a site at the first start: about twenty rows.
    QVERIFY(form_->width() >= 344 && form_->height() >= 340);
    QVERIFY2(
        ui_->FilesListGrid->viewport()->height() >= 18 * ui_->FilesListGrid->verticalHeader()->defaultSectionSize(),
        qPrintable(QString::number(ui_->FilesListGrid->viewport()->height())));

    // The grid: three headed columns, one empty row, whole rows, nothing to edit or resize.
    const TFilesListGrid* grid = ui_->FilesListGrid;
    QCOMPARE(grid->model()->columnCount(), 3);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Dateiname"));
    QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Ersetzen"));
    QCOMPARE(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Kodierung"));
    // The file name column takes the width the other columns leave; they all fit.
    QVERIFY(grid->columnWidth(0) >= 120);
    QCOMPARE(grid->columnWidth(0) + grid->columnWidth(1) + grid->columnWidth(2), grid->viewport()->width());
    QVERIFY(grid->columnWidth(1) >= 45);
    QVERIFY(!ui_->UndoButton->isEnabled());
    QVERIFY(ui_->StatusLabel->text().isEmpty());
    QVERIFY(!ui_->ProgressBar->isVisible() && !ui_->CancelButton->isVisible());
    // Without files the model has no rows: GridColumn gives one string a row, so a blank row would
    // show up here as one empty string.
    QCOMPARE(GridColumn(0), QStringList{});
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid->selectionMode(), QAbstractItemView::ContiguousSelection);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QVERIFY(!grid->horizontalHeader()->sectionsMovable());
    QVERIFY(!grid->verticalHeader()->sectionsMovable());
}

void TestMainUnit::controls_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");

    // The object name serves as the row's name too, so a failure says which control it was. An
    // empty caption for lists, edits and boxes is only a filler, since the test compares captions
    // of buttons and group boxes alone.
    const auto row = [](const char* control, const QString& caption, const QString& hint) {
        QTest::newRow(control) << QString::fromLatin1(control) << caption << hint;
    };
    row("StartButton", QStringLiteral("&Start !"), QStringLiteral("Alles ersetzen"));
    row("ExitButton", QStringLiteral("S&chließen"), QStringLiteral("Beendet das Programm"));
    row("AboutButton", QStringLiteral("&About"), QStringLiteral("Zeigt die About-Box an"));
    row("TransformListBox", QString(), QStringLiteral("Aktuell gewählte Ersetzungen"));
    // No hint at the start: until a list or an edit has had the focus this button is in Mode::None
    // and only counts again.
    row("HandleOneButton", QStringLiteral("+"), QString());
    row("DefaultListBox", QString(), QStringLiteral("Standard-Ersetzungen"));
    row("HandleAllButton", QStringLiteral(">>"), kAllDefaultsHint);
    row("GroupBox1", QStringLiteral("Selbstdefiniert"), QString());
    row("FromEdit", QString(), QStringLiteral("Eigenen Eintrag definieren"));
    row("ToEdit", QString(), QStringLiteral("Eigenen Eintrag definieren"));
    row("AddButton", QStringLiteral("&Hinzufügen..."), QStringLiteral("Datei hinzufügen"));
    row("AddFolderButton", QStringLiteral("&Ordner hinzufügen..."),
        QStringLiteral("Alle HTML-Dateien eines Ordners hinzufügen"));
    row("UndoButton", QStringLiteral("&Rückgängig"), QStringLiteral("Setzt die Dateien der letzten Umwandlung zurück"));
    row("DelButton", QStringLiteral("&Entfernen"), QStringLiteral("Datei aus Liste entfernen"));
    row("ShowButton", QStringLiteral("A&nzeigen"), QStringLiteral("Datei anzeigen"));
    row("FilesListGrid", QString(), QStringLiteral("Liste der gewählten Dateien"));
    row("NoCommentsCheck", QStringLiteral("&Kommentare ignorieren"), QStringLiteral("Ignoriert Kommentare"));
    row("EncodingBox", QString(), QStringLiteral("Wie die Zeichen der Dateien gelesen werden"));
    row("CrLfCheck", QStringLiteral("Zeilenenden als CR &LF schreiben"),
        QStringLiteral("Schreibt jede Zeile mit CR LF statt mit ihrem eigenen Zeilenende"));
    row("NoScriptsCheck", QStringLiteral("Skripte und Stile i&gnorieren"),
        QStringLiteral("Ersetzt nichts in <script>, <style> und ähnlichen Elementen"));
}

void TestMainUnit::controls() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    QFETCH(QString, hint);

    QWidget* widget = Control(control);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->toolTip(), hint);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), caption);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        QCOMPARE(group->title(), caption);
    }
    // Nothing is clipped.
    ShowPageOf(widget);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // The "&" marks the accelerator and is not drawn, so it must not count towards the width.
        // The 8 pixels on top leave room for the button's frame.
        const QString shown = button->text().remove(u'&');
        QVERIFY2(button->width() >= button->fontMetrics().horizontalAdvance(shown) + 8, qPrintable(control));
    } else {
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), qPrintable(control));
    }
}

void TestMainUnit::labels() {
    QCOMPARE(ui_->FromLabel->text(), QStringLiteral("&Von:"));
    QCOMPARE(ui_->ToLabel->text(), QStringLiteral("&Nach:"));
    QCOMPARE(ui_->FromLabel->buddy(), ui_->FromEdit);
    QCOMPARE(ui_->ToLabel->buddy(), ui_->ToEdit);
    // Every underlined letter leads somewhere.
    QCOMPARE(ui_->TransformLabel->buddy(), ui_->TransformListBox);
    QCOMPARE(ui_->DefaultLabel->buddy(), ui_->DefaultListBox);
    QCOMPARE(ui_->FilesLabel->buddy(), ui_->FilesListGrid);
    QCOMPARE(ui_->TransformLabel->text(), QStringLiteral("&Ersetzen:"));
    QCOMPARE(ui_->DefaultLabel->text(), QStringLiteral("S&tandard:"));
    QCOMPARE(ui_->FilesLabel->text(), QStringLiteral("&Dateien:"));
    // "&Dateien:" lies on the files page, which is the one shown at the start. Its accelerator
    // hands the focus to the label's buddy, the grid.
    QTest::keyClick(form_.get(), Qt::Key_D, Qt::AltModifier);
    QTRY_VERIFY(ui_->FilesListGrid->hasFocus());
    QCOMPARE(ui_->EncodingLabel->text(), QStringLiteral("Kod&ierung der Dateien:"));
    QCOMPARE(ui_->EncodingLabel->buddy(), ui_->EncodingBox);

    // The accelerators reach the edits and switch the modes on the way.
    ui_->PageControl->setCurrentIndex(0);
    // Needs the first page in front: the accelerator of a label on a hidden page does nothing.
    QTest::keyClick(form_.get(), Qt::Key_N, Qt::AltModifier);
    QTRY_VERIFY(ui_->ToEdit->hasFocus());
    QCOMPARE(form_->HandleOneMode(), Mode::OwnEntry);
    // Giving the focus to the default list in between makes ">>" usable again. The last check
    // therefore shows that Alt+V switches it off anew and does not merely find it off since Alt+N.
    ui_->DefaultListBox->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form_.get(), Qt::Key_V, Qt::AltModifier);
    QTRY_VERIFY(ui_->FromEdit->hasFocus());
    QVERIFY(!ui_->HandleAllButton->isEnabled());
}

void TestMainUnit::tabOrder() {
    // With a file listed, so that every button takes the focus.
    chosen_ = QStringList{File(QStringLiteral("a.html"), "x")};
    AddChosen();
    // Gives the stops reached by pressing Tab, without the starting control itself. Each key goes
    // to whatever holds the focus at that moment, so the walk follows the focus wherever it leads.
    const auto walk = [this](QWidget* from, int steps) {
        QStringList seen;
        from->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QString name = focus->objectName();
            // The focus lands on the tab bar inside the tab widget, which carries a name given by
            // Qt. It is reported as "PageControl" so that the expected lists need not know that
            // name.
            if (qobject_cast<QTabBar*>(focus) != nullptr && ui_->PageControl->isAncestorOf(focus)) {
                name = QStringLiteral("PageControl");
            }
            seen << name;
        }
        return seen;
    };
    // As the window reads: the tabs, the page top to bottom and left to
    // right, then the buttons below it.
    ui_->PageControl->setCurrentIndex(0);
    // Twelve steps go once round and one further: eleven different stops, from DefaultSetBox to
    // PageControl, then DefaultSetBox again. That shows that the order closes into a ring.
    QCOMPARE(
        walk(ui_->PageControl, 12),
        (QStringList{"DefaultSetBox", "DefaultListBox", "HandleOneButton", "HandleAllButton", "FromEdit", "ToEdit",
                     "TransformListBox", "StartButton", "AboutButton", "ExitButton", "PageControl", "DefaultSetBox"}));
    ui_->PageControl->setCurrentIndex(1);
    QCOMPARE(walk(ui_->PageControl, 7), (QStringList{"FilesListGrid", "AddButton", "AddFolderButton", "RecountButton",
                                                     "DelButton", "ShowButton", "StartButton"}));
}

void TestMainUnit::keyboard() {
    chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4"), File(QStringLiteral("b.html"), "x"),
                          File(QStringLiteral("c.html"), "\xE4\xE4")};
    AddChosen();
    // The window is the viewer's parent and destroys it along with itself, so the test does not
    // delete it.
    auto* viewer = new TShowForm(form_.get());
    form_->SetShowForm(viewer);
    TFilesListGrid* grid = ui_->FilesListGrid;
    grid->setFocus();
    grid->SelectOnlyRow(1);

    // Return opens the viewer on the current row.
    QString shownFile;
    {
        // The answerer exists only within this block. The modal window is looked at and closed
        // from inside the key press, as the viewer keeps the call waiting until then.
        ModalAnswer answer([&shownFile](QWidget* modal) {
            if (auto* show = qobject_cast<TShowForm*>(modal)) {
                shownFile = show->FileName;
            }
            modal->close();
        });
        QTest::keyClick(grid, Qt::Key_Return);
        QTRY_VERIFY(answer.Answered());
    }
    // Row 1 was the current one, so the viewer must have been given b.html and not the first file.
    QCOMPARE(shownFile, chosen_[1]);

    // Delete takes the selected row out of the list.
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(GridColumn(0), (QStringList{"a.html", "c.html"}));

    // F5 counts again under the same rules, as "Neu zählen" does.
    WriteFile(chosen_[0], "\xE4\xE4\xE4");
    // This count sees three ä in a.html and two in c.html. The file is cut down to a single ä
    // right after it, so the "1" expected after F5 can only come from reading the file again.
    Run({"click HandleAllButton"});
    WriteFile(chosen_[0], "\xE4");
    // The window's F5 shortcut. Whether a key reaches a window's shortcuts
    // depends on the window system's activation, which under load now and
    // then comes after the viewer has closed; so the shortcut is pressed
    // here, once its key is checked.
    QShortcut* f5 = nullptr;
    for (QShortcut* shortcut : form_->findChildren<QShortcut*>()) {
        if (shortcut->key() == QKeySequence(Qt::Key_F5)) {
            f5 = shortcut;
        }
    }
    QVERIFY(f5 != nullptr && f5->isEnabled());
    QCOMPARE(f5->context(), Qt::WindowShortcut);
    emit f5->activated();
    WaitIdle();
    QCOMPARE(GridColumn(1), (QStringList{"1", "2"}));
    // The same trick for the button: c.html goes from two ä to none, and the "0" proves a new
    // count.
    WriteFile(chosen_[2], "x");
    Run({"click RecountButton"});
    QCOMPARE(GridColumn(1), (QStringList{"1", "0"}));
}

void TestMainUnit::germanDialogs() {
    // Both are texts of Qt itself, looked up by context and source text. Without a German
    // translation of Qt installed in the application, translate() would hand back the English
    // source.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("&Öffnen"));
}

// Both transfer buttons follow the control that had the focus last. The default list makes them
// ">" and ">>", the current list "-" and "- -". An edit turns the first into "+" for an own entry,
// while the second keeps its caption and mode but is disabled. Other controls change nothing.
void TestMainUnit::modes_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("oneCaption");
    QTest::addColumn<QString>("oneHint");
    QTest::addColumn<Mode>("oneMode");
    QTest::addColumn<QString>("allCaption");
    QTest::addColumn<QString>("allHint");
    QTest::addColumn<Mode>("allMode");
    QTest::addColumn<bool>("allEnabled");

    const QString addSelected = QStringLiteral("Markierten Standard-Eintrag hinzufügen");
    const QString deleteOne = QStringLiteral("Eintrag löschen");
    const QString deleteAll = QStringLiteral("Alle Einträge löschen");
    const QString addOwn = QStringLiteral("Eigenen Eintrag hinzufügen");

    QTest::newRow("at start") << QStringList{} << "+"
                              << "" << Mode::None << ">>" << kAllDefaultsHint << Mode::DefaultList << true;
    QTest::newRow("default list") << QStringList{"focus DefaultListBox"} << ">" << addSelected << Mode::DefaultList
                                  << ">>" << kAllDefaultsHint << Mode::DefaultList << true;
    QTest::newRow("current list") << QStringList{"focus TransformListBox"} << "-" << deleteOne << Mode::CurrentList
                                  << "- -" << deleteAll << Mode::CurrentList << true;
    QTest::newRow("from edit") << QStringList{"focus FromEdit"} << "+" << addOwn << Mode::OwnEntry << ">>"
                               << kAllDefaultsHint << Mode::DefaultList << false;
    // The "- -" button keeps the mode of the current list when the focus moves on to an edit, and
    // is merely disabled. The caption therefore depends on where the focus was before.
    QTest::newRow("to edit after the current list")
        << QStringList{"focus TransformListBox", "focus ToEdit"} << "+" << addOwn << Mode::OwnEntry << "- -"
        << deleteAll << Mode::CurrentList << false;
    QTest::newRow("default list after an edit")
        << QStringList{"focus ToEdit", "focus DefaultListBox"} << ">" << addSelected << Mode::DefaultList << ">>"
        << kAllDefaultsHint << Mode::DefaultList << true;
    // The click goes to a button that takes the focus itself. If that reset the mode, the next
    // click would do something else than the caption promised. The list is empty here, so nothing
    // gets deleted.
    QTest::newRow("clicking a transfer button keeps the mode")
        << QStringList{"focus TransformListBox", "click HandleOneButton"} << "-" << deleteOne << Mode::CurrentList
        << "- -" << deleteAll << Mode::CurrentList << true;
    // chosen_ is empty, so the click on AddButton is answered with a cancel and adds no file.
    QTest::newRow("opening a page keeps the mode")
        << QStringList{"focus FilesListGrid", "tab 0", "tab 1", "click AddButton", "tab 0"} << "+"
        << "" << Mode::None << ">>" << kAllDefaultsHint << Mode::DefaultList << true;
    QTest::newRow("choosing a set keeps the mode")
        << QStringList{"focus TransformListBox", "choose DefaultSetBox 1"} << "-" << deleteOne << Mode::CurrentList
        << "- -" << deleteAll << Mode::CurrentList << true;
    QTest::newRow("other controls keep the mode")
        << QStringList{"focus FromEdit", "focus AboutButton", "focus AddButton"} << "+" << addOwn << Mode::OwnEntry
        << ">>" << kAllDefaultsHint << Mode::DefaultList << false;
}

void TestMainUnit::modes() {
    QFETCH(QStringList, steps);
    QFETCH(QString, oneCaption);
    QFETCH(QString, oneHint);
    QFETCH(Mode, oneMode);
    QFETCH(QString, allCaption);
    QFETCH(QString, allHint);
    QFETCH(Mode, allMode);
    QFETCH(bool, allEnabled);

    Run(steps);
    QCOMPARE(ui_->HandleOneButton->text(), oneCaption);
    QCOMPARE(ui_->HandleOneButton->toolTip(), oneHint);
    QCOMPARE(form_->HandleOneMode(), oneMode);
    QCOMPARE(ui_->HandleAllButton->text(), allCaption);
    QCOMPARE(ui_->HandleAllButton->toolTip(), allHint);
    QCOMPARE(form_->HandleAllMode(), allMode);
    QCOMPARE(ui_->HandleAllButton->isEnabled(), allEnabled);
}

void TestMainUnit::transferClicks_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("count");

    // The listed file holds "äÄö (c)"; a step may rewrite it to show that the
    // last click recounted.
    QTest::newRow(">> at start adds all defaults") << QStringList{"click HandleAllButton"} << kDefaults << "4";
    // The rewritten file holds five ä. The old count of 4 would still stand if "+" had not counted
    // again.
    QTest::newRow("+ at start only recounts")
        << QStringList{"click HandleAllButton", "write a.html äääää", "click HandleOneButton"} << kDefaults << "5";
    // The first click adds "ä". The second selection names "ö" before "ä": "ä" is present and
    // skipped, "ö" is added behind it. Of "äÄö (c)" the two entries match ä and ö but not Ä, hence
    // the count 2.
    QTest::newRow("> adds the selected defaults in default order, skipping present ones")
        << QStringList{"focus DefaultListBox", "select DefaultListBox 0", "click HandleOneButton",
                       "select DefaultListBox 2,0", "click HandleOneButton"}
        << QStringList{kDefaults[0], kDefaults[2]} << "2";
    // The second click finds nothing left to add and brings up a message box, for which the
    // "answer OK" step is needed.
    QTest::newRow(">> twice leaves the eight defaults")
        << QStringList{"focus DefaultListBox", "click HandleAllButton", "answer OK", "click HandleAllButton"}
        << kDefaults << "4";
    // "(c)" is chosen first and stays on top when all defaults follow. The other seven are placed
    // after it in their own order, not merged into the default order.
    QTest::newRow(">> keeps present entries in place") << QStringList{"focus DefaultListBox", "select DefaultListBox 7",
                                                                      "click HandleOneButton", "click HandleAllButton"}
                                                       << (QStringList{kDefaults[7]} + kDefaults.mid(0, 7)) << "4";
    // Taking out rows 0, 1 and 7 leaves rows 2 to 6, which are ö, Ö, ß, ü and Ü. Only the ö occurs
    // in the file, so the count drops to 1.
    QTest::newRow("- deletes the selected entries")
        << QStringList{"click HandleAllButton", "focus TransformListBox", "select TransformListBox 0,1,7",
                       "click HandleOneButton"}
        << kDefaults.mid(2, 5) << "1";
    QTest::newRow("- on a whole selection empties the list")
        << QStringList{"click HandleAllButton", "focus TransformListBox", "select TransformListBox 0,1,2,3,4,5,6,7",
                       "click HandleOneButton"}
        << QStringList{} << "0";
    // Deleting all asks first; "Abbrechen" keeps every entry.
    QTest::newRow("- - clears when confirmed") << QStringList{"click HandleAllButton", "focus TransformListBox",
                                                              "answer Alle löschen", "click HandleAllButton"}
                                               << QStringList{} << "0";
    // The question comes before anything is deleted, so the count stays at 4 as well.
    QTest::newRow("- - cancelled keeps the entries")
        << QStringList{"click HandleAllButton", "focus TransformListBox", "answer Abbrechen", "click HandleAllButton"}
        << kDefaults << "4";
    QTest::newRow("- - on an empty list asks nothing")
        << QStringList{"focus TransformListBox", "click HandleAllButton"} << QStringList{} << "0";
    // Row 0 of this set is "€" and row 95 is "ä". The selection names 95 first, but the entries
    // arrive in the order of the set. The file holds an ä and no €, which makes 1.
    QTest::newRow("> adds the selected entries of the set shown, in its order")
        << QStringList{"choose DefaultSetBox 1", "focus DefaultListBox", "select DefaultListBox 95,0",
                       "click HandleOneButton"}
        << QStringList{QStringLiteral("€-->&euro;"), QStringLiteral("ä-->&auml;")} << "1";
    // Two entries may share a search text as long as their replacements differ. The one ö in the
    // file is still one place, so the count is 1 and not 2.
    QTest::newRow("own entry after a default with the same search text")
        << QStringList{"focus DefaultListBox", "select DefaultListBox 2", "click HandleOneButton",
                       "type FromEdit ö",      "type ToEdit oe",          "click HandleOneButton"}
        << QStringList{kDefaults[2], QStringLiteral("ö-->oe")} << "1";
    // "Von" is "(c) " with a blank at its end and "Nach" begins with one. The file ends in "(c)"
    // without a blank after it, so nothing matches and the count is 0: blanks are not trimmed
    // away.
    QTest::newRow("own entry keeps blanks as typed")
        << QStringList{"type FromEdit (c) ", "type ToEdit  &copy;", "click HandleOneButton"}
        << QStringList{QStringLiteral("(c) --> &copy;")} << "0";
    QTest::newRow("own entry by Return in Nach")
        << QStringList{"type FromEdit ä", "type ToEdit &auml;", "return ToEdit"}
        << QStringList{QStringLiteral("ä-->&auml;")} << "1";
    // "Nach" is empty, so there is no entry to add, and no message box is expected either.
    QTest::newRow("own entry with an empty to text adds nothing")
        << QStringList{"type FromEdit x", "click HandleOneButton"} << QStringList{} << "0";
    QTest::newRow("the disabled >> does nothing while an edit has the focus")
        << QStringList{"focus FromEdit", "click HandleAllButton"} << QStringList{} << "0";
}

void TestMainUnit::transferClicks() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, entries);
    QFETCH(QString, count);

    chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4\xC4\xF6 (c)")};
    AddChosen();
    // Without entries nothing is counted yet, so any other number seen later comes from the steps.
    QCOMPARE(GridColumn(1), QStringList{"0"});

    Run(steps);
    QCOMPARE(Texts(ui_->TransformListBox), entries);
    QCOMPARE(static_cast<qsizetype>(form_->GetSession()->CurrentList()->rowCount()), entries.size());
    QCOMPARE(GridColumn(1), QStringList{count});
}

void TestMainUnit::entrySets() {
    QCOMPARE(ui_->DefaultSetBox->currentIndex(), 0);
    QCOMPARE(ui_->DefaultSetBox->count(), 3);
    QCOMPARE(ui_->DefaultSetBox->itemText(0), QStringLiteral("Umlaute und ß"));
    QCOMPARE(ui_->DefaultSetBox->itemText(1), QStringLiteral("Alle Sonderzeichen (benannt)"));
    QCOMPARE(ui_->DefaultSetBox->itemText(2), QStringLiteral("Alle Sonderzeichen (numerisch)"));
    // Each caption shows whole when chosen, beside the arrow.
    ShowPageOf(ui_->DefaultSetBox);
    for (int i = 0; i < ui_->DefaultSetBox->count(); ++i) {
        const QString caption = ui_->DefaultSetBox->itemText(i);
        // The 20 pixels beyond the text allow for the arrow and the frame. The page has to be
        // shown first, as the box gets its real width only then.
        QVERIFY2(ui_->DefaultSetBox->width() >= ui_->DefaultSetBox->fontMetrics().horizontalAdvance(caption) + 20,
                 qPrintable(caption));
    }

    // The list shows the set chosen; rows 0, 12 and 95 hold €, Ž and ä.
    Run({"choose DefaultSetBox 2"});
    QCOMPARE(ui_->DefaultListBox->model()->rowCount(), 123);
    QCOMPARE(Texts(ui_->DefaultListBox).value(0), QStringLiteral("€-->&#8364;"));
    QCOMPARE(Texts(ui_->DefaultListBox).value(95), QStringLiteral("ä-->&#228;"));
    Run({"choose DefaultSetBox 1"});
    QCOMPARE(ui_->DefaultListBox->model()->rowCount(), 123);
    QCOMPARE(Texts(ui_->DefaultListBox).value(12), QStringLiteral("\u017D-->&Zcaron;"));
    Run({"choose DefaultSetBox 0"});
    QCOMPARE(Texts(ui_->DefaultListBox), kDefaults);

    // ">>" adds the set shown, skipping what is present: a second "ä"
    // entry would count twice. Another reference for it is another entry.
    chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4\xC4\xF6 (c)")};
    AddChosen();
    Run({"click HandleAllButton", "choose DefaultSetBox 1", "click HandleAllButton"});
    // The named set has 123 entries, 7 of them the umlauts and ß already present with the same
    // replacement. "(c)" from the defaults has no twin in it, so 8 + 123 - 7 = 124 remain.
    QCOMPARE(ui_->TransformListBox->model()->rowCount(), 8 + 123 - 7);
    QCOMPARE(Texts(ui_->TransformListBox).mid(0, 8), kDefaults);
    QCOMPARE(GridColumn(1), QStringList{"4"});
    Run({"choose DefaultSetBox 2", "click HandleAllButton"});
    // The numeric set looks for the same characters but writes other references, so none of its
    // entries counts as present: 124 + 123 = 247 rows.
    QCOMPARE(ui_->TransformListBox->model()->rowCount(), 8 + 123 - 7 + 123);
    // The numeric set's entries are forestalled by the named ones: the
    // count is of places, which stay.
    QCOMPARE(GridColumn(1), QStringList{"4"});
}

void TestMainUnit::duplicateOwnEntryWarns() {
    chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4")};
    AddChosen();
    Run({"type FromEdit ä", "type ToEdit &auml;", "click HandleOneButton"});
    QCOMPARE(GridColumn(1), QStringList{"1"});

    // The file grows from one ä to three between the clicks. This lets the last check tell that
    // the recount ran although no entry was added.
    WriteFile(chosen_[0], "\xE4\xE4\xE4");
    ModalAnswer answer;
    // The edits still hold the first entry, so a second click offers exactly the same one again.
    Run({"click HandleOneButton"});
    QVERIFY(answer.Answered());
    QCOMPARE(answer.Seen().title, QStringLiteral("Warnung"));
    QCOMPARE(answer.Seen().text, QStringLiteral("Eintrag bereits vorhanden!"));
    QCOMPARE(answer.Seen().icon, QMessageBox::Warning);
    QCOMPARE(answer.Seen().buttons, QStringList{"OK"});
    QCOMPARE(answer.Seen().defaultButton, QStringLiteral("OK"));
    QCOMPARE(answer.Seen().escapeButton, QStringLiteral("OK"));
    QVERIFY(answer.Seen().centredOnScreen);

    QCOMPARE(Texts(ui_->TransformListBox), QStringList{kDefaults[0]});
    QCOMPARE(ui_->FromEdit->text(), QStringLiteral("ä"));
    QCOMPARE(ui_->ToEdit->text(), QStringLiteral("&auml;"));
    // The recount came after the box.
    QCOMPARE(GridColumn(1), QStringList{"3"});
}

void TestMainUnit::ownEntryIsAppliedAsTyped_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("warning");  // empty: the entry is added
    QTest::addColumn<QByteArray>("converted");
    // An entry is kept as one text and cut at its first arrow. "i-->S" with "x" would be stored as
    // "i-->S-->x" and read back as the search text "i" with the replacement "S-->x", so such a
    // search text is refused before it gets into the list.
    const QString refused =
        QStringLiteral("„Von“ darf kein „-->“ enthalten: der Eintrag wird an seinem ersten „-->“ geteilt.");
    const QByteArray page = "<p>Datei --> Speichern</p>";
    QTest::newRow("an arrow alone") << "-->"
                                    << "&rarr;" << refused << page;
    QTest::newRow("an arrow inside") << "i-->S"
                                     << "x" << refused << page;
    QTest::newRow("an arrow at the end") << "Datei-->"
                                         << "x" << refused << page;
    // An arrow in the replacement does no harm: "Datei-->F-->G" is cut at the first arrow, which
    // gives "Datei" and "F-->G" as typed.
    QTest::newRow("an arrow in Nach") << "Datei"
                                      << "F-->G" << QString() << QByteArray("<p>F-->G --> Speichern</p>");
    // Stored as "->-->&rarr;", whose first full arrow begins at the third character, so the search
    // text is read back as "->". In the page it matches the last two characters of "-->" and
    // leaves the first "-" standing.
    QTest::newRow("a part of an arrow") << "->"
                                        << "&rarr;" << QString() << QByteArray("<p>Datei -&rarr; Speichern</p>");
}

void TestMainUnit::ownEntryIsAppliedAsTyped() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, warning);
    QFETCH(QByteArray, converted);
    chosen_ = QStringList{File(QStringLiteral("a.html"), "<p>Datei --> Speichern</p>")};
    AddChosen();
    {
        ModalAnswer answer;
        Run({"type FromEdit " + from, "type ToEdit " + to});
        QTest::keyClick(ui_->ToEdit, Qt::Key_Return);
        WaitIdle();
        // The box must come for a refused entry and must stay away for an accepted one, so one
        // check covers both kinds of row.
        QCOMPARE(answer.Answered(), !warning.isEmpty());
        if (answer.Answered()) {
            QCOMPARE(answer.Seen().title, QStringLiteral("Warnung"));
            QCOMPARE(answer.Seen().text, warning);
        }
    }
    QCOMPARE(Texts(ui_->TransformListBox), warning.isEmpty() ? QStringList{from + "-->" + to} : QStringList{});
    // The edits keep what was typed, to be mended.
    QCOMPARE(ui_->FromEdit->text(), from);
    // With a refused entry the list is empty and no conversion is started. The comparison at the
    // end then shows that the file kept its bytes.
    if (warning.isEmpty()) {
        Run({"click StartButton"});
        WaitIdle();
    }
    QCOMPARE(ReadFile(chosen_[0]), converted);
}

void TestMainUnit::storedEntriesWithoutSearchTextArePassedOver() {
    // Written by hand or by an older version: applied, "-->&rarr;" would
    // insert "&rarr;" between every two characters, "x" would delete every x.
    StartWith([](StoredSettings& stored) {
        stored.entries = {"-->&rarr;", "x", kDefaults[0].toStdString(), "a-->b-->c"};
    });
    // Has to exist before the window does, because the box comes up while the window starts.
    ModalAnswer answer;
    CreateFormWithNotice();
    QTRY_VERIFY(answer.Answered());
    // The two usable entries keep their order. "a-->b-->c" is one of them: its search text is "a"
    // and its replacement "b-->c".
    QCOMPARE(Texts(ui_->TransformListBox), (QStringList{kDefaults[0], "a-->b-->c"}));
    QCOMPARE(answer.Seen().title, QStringLiteral("Warnung"));
    QCOMPARE(answer.Seen().text,
             QStringLiteral("Gespeicherte Einträge ohne Suchtext oder ohne „-->“ wurden übergangen:\n-->&rarr;\nx"));
}

void TestMainUnit::entryOutsideWindows1252IsAccepted() {
    // "Ł" exists in UTF-8 pages only; in a Windows-1252 page it matches nothing.
    chosen_ = QStringList{File(QStringLiteral("utf8.html"),
                               "\xC5\x81\xC3\xB3"
                               "d\xC5\xBA"),
                          File(QStringLiteral("cp1252.html"), "\xA3\xF3")};
    AddChosen();
    ModalAnswer answer;
    Run({"type FromEdit \u0141", "type ToEdit &#321;", "click HandleOneButton"});
    QVERIFY(!answer.Answered());
    QCOMPARE(Texts(ui_->TransformListBox), QStringList{QStringLiteral("\u0141-->&#321;")});
    // The session holds entries as UTF-8, and C5 81 is "Ł". It is not turned into Windows-1252,
    // which has no such letter.
    QCOMPARE(form_->GetSession()->CurrentList()->List().Entries().front(), std::string("\xC5\x81-->&#321;"));
    // The bytes A3 F3 of the second file read as "£ó" in Windows-1252, so the entry finds nothing
    // there and the count is 0, not an error.
    QCOMPARE(GridColumn(1), (QStringList{"1", "0"}));

    Run({"click StartButton"});
    QVERIFY(ReadFile(chosen_[0])
                .startsWith("&#321;\xC3\xB3"
                            "d\xC5\xBA"));
}

void TestMainUnit::addFiles() {
    const QString a = File(QStringLiteral("a.html"), "\xE4");
    const QString b = File(QStringLiteral("b.HTM"), "\xE4\xE4");
    const QString c = File(QStringLiteral("c.txt"), "\xE4\xE4\xE4");
    Run({"click HandleAllButton"});

    // Cancelled: nothing changes.
    Run({"click AddButton"});
    QCOMPARE(chooserCalls_, 1);
    QCOMPARE(GridColumn(0), QStringList{});

    chosen_ = QStringList{a, b};
    Run({"click AddButton"});
    QCOMPARE(GridColumn(0), (QStringList{"a.html", "b.HTM"}));
    QCOMPARE(GridColumn(1), (QStringList{"1", "2"}));
    QCOMPARE(ui_->FilesListGrid->model()->index(0, 0).data().toString(), a);
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("2 Dateien, 3 Stellen"));

    // Adding leaves the current row where it was, alone in the selection.
    // A chosen file is taken whatever its name.
    ui_->FilesListGrid->SelectOnlyRow(1);
    chosen_ = QStringList{c};
    Run({"click AddButton"});
    QCOMPARE(GridColumn(0), (QStringList{"a.html", "b.HTM", "c.txt"}));
    QCOMPARE(ui_->FilesListGrid->CurrentRow(), std::size_t{1});
    QCOMPARE(ui_->FilesListGrid->selectionModel()->selectedRows().size(), 1);

    // A file deleted from disk counts 0 at the next recount.
    QVERIFY(QFile::remove(b));
    // This button is still in its starting mode, in which a click only counts again. The tests use
    // it for a recount that changes neither the entries nor the options.
    Run({"click HandleOneButton"});
    QCOMPARE(GridColumn(1), (QStringList{"1", "0", "3"}));
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("3 Dateien, 4 Stellen"));
}

void TestMainUnit::aSortedGridStaysSortedAsRowsArrive() {
    // More files than go one by one, so that rows also arrive several at a
    // time, into a grid sorted by a click on "Ersetzen"; the counts are not
    // in the order of the names, and change with the comments counted.
    const int files = 3 * TBackgroundRun::kAhead + 5;
    QList<QPair<int, int>> counts;  // without comments, with them
    for (int i = 0; i < files; ++i) {
        // 7i mod 11 and 5i mod 3 keep the counts out of the order of the names. For i = 0 to 3 the
        // plain counts are 0, 7, 3 and 10, and with the comments 0, 9, 4 and 10. Counting the
        // comments therefore also moves rows.
        const int plain = (i * 7) % 11;
        const int inComments = (i * 5) % 3;
        counts.append({plain, plain + inComments});
        chosen_ << File(QStringLiteral("seite-%1.html").arg(i),
                        QByteArray(plain, '\xE4') + "<!--" + QByteArray(inComments, '\xF6') + "-->");
    }
    // Something that cannot be counted, also for root: "Fehler", sorted last.
    chosen_ << dir_->filePath(QStringLiteral("seite-%1.html").arg(files));
    // A file with its read permission taken away would still open for root. A FIFO fails by its
    // kind, whoever runs the test.
    QCOMPARE(::mkfifo(QFile::encodeName(chosen_.back()).constData(), 0600), 0);
    Run({"click HandleAllButton", "tab 1"});
    QHeaderView* header = ui_->FilesListGrid->horizontalHeader();
    const auto clickHeader = [header](int column) {
        // The middle of the header section is clicked because near its edges a header takes the
        // mouse for a change of the column width.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    };
    // Done while the grid is still empty, so the sorting is in force when the first rows arrive
    // and every batch has to be put in its place.
    clickHeader(FileListModel::CountColumn);
    QCOMPARE(header->sortIndicatorSection(), int{FileListModel::CountColumn});
    // Builds the expected column: the counts sorted as numbers, so 10 follows 9 and not 1, with
    // the row that could not be counted at the end.
    const auto sortedCounts = [&counts](bool withComments) {
        QList<int> values;
        for (const auto& [plain, all] : counts) {
            values << (withComments ? all : plain);
        }
        std::sort(values.begin(), values.end());
        QStringList texts;
        for (const int value : values) {
            texts << QString::number(value);
        }
        return texts << QStringLiteral("Fehler");
    };
    ModalAnswer answer;  // the box naming the pipe
    Run({"click AddButton"});
    QTRY_VERIFY(answer.Answered());
    WaitIdle();
    QCOMPARE(GridColumn(1), sortedCounts(false));
    QCOMPARE(ui_->FilesListGrid->selectionModel()->selectedRows().size(), 1);
    // Each row's name goes with its count.
    const QStringList shownNames = GridColumn(0);
    const QStringList shownCounts = GridColumn(1);
    for (int row = 0; row < files; ++row) {
        // "seite-12.html" gives "12.html" after the hyphen and "12" before the dot, which is the
        // file's index in counts. The loop stops short of the last row, which belongs to the FIFO
        // and has no count.
        const int i = shownNames[row].section(u'-', 1).section(u'.', 0, 0).toInt();
        QCOMPARE(shownCounts[row], QString::number(counts[i].first));
    }

    Run({"click NoCommentsCheck"});
    WaitIdle();
    QCOMPARE(GridColumn(1), sortedCounts(true));

    // By name, numbers read as numbers.
    clickHeader(FileListModel::NameColumn);
    QStringList names;
    // Runs up to and including files, since the FIFO has the highest number. As plain text
    // "seite-10" would come before "seite-2"; the expected order has it after "seite-9".
    for (int i = 0; i <= files; ++i) {
        names << QStringLiteral("seite-%1.html").arg(i);
    }
    QCOMPARE(GridColumn(0), names);
}

void TestMainUnit::addFolder() {
    // A site with a hidden folder, a link back up the tree and a file that
    // is no page.
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("site/sub")));
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("site/.git")));
    File(QStringLiteral("site/sub/b.HTM"), "\xE4\xE4");
    File(QStringLiteral("site/index.html"), "\xE4");
    File(QStringLiteral("site/.git/x.html"), "\xE4");
    File(QStringLiteral("site/notes.txt"), "\xE4");
    // The link in site/sub points to "..", that is to site itself. A search that followed it would
    // go round in circles or find the same pages again.
    QVERIFY(QFile::link(QStringLiteral(".."), dir_->filePath(QStringLiteral("site/sub/up"))));
    Run({"click HandleAllButton"});

    Run({"click AddFolderButton"});
    // folderChosen_ is empty, so this call of the chooser counts as cancelled and adds nothing.
    QCOMPARE(chooserCalls_, 1);
    QCOMPARE(GridColumn(0), QStringList{});

    folderChosen_ = dir_->filePath(QStringLiteral("site"));
    Run({"click AddFolderButton"});
    // The page in the folder itself comes before the one in its subfolder. "b.HTM" shows that
    // upper case in the suffix does not matter. The hidden folder and notes.txt are left out,
    // while a file chosen by itself is taken whatever its name.
    QCOMPARE(GridColumn(0), (QStringList{"index.html", "b.HTM"}));
    QCOMPARE(GridColumn(1), (QStringList{"1", "2"}));
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("2 Dateien, 3 Stellen"));
}

void TestMainUnit::dropFiles_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("dropped");  // below the test folder, or a web address
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("a file on the list") << "list" << QStringList{"a.html"} << QStringList{"a.html"};
    QTest::newRow("a folder on the window") << "window" << QStringList{"site"} << QStringList{"b.html", "c.htm"};
    QTest::newRow("a file and a folder on the list")
        << "list" << QStringList{"a.html", "site"} << QStringList{"a.html", "b.html", "c.htm"};
    // No expected rows means that the drag has to be refused as soon as it enters, before anything
    // is dropped.
    QTest::newRow("a web address is refused") << "window" << QStringList{"http://example.org/a.html"} << QStringList{};
}

void TestMainUnit::dropFiles() {
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, rows);

    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("site")));
    File(QStringLiteral("a.html"), "x");
    File(QStringLiteral("site/c.htm"), "x");
    // Written after c.htm, yet expected before it, so the rows of a dropped folder follow the
    // names and not the order in which the files were made.
    File(QStringLiteral("site/b.html"), "x");
    QList<QUrl> urls;
    for (const QString& name : dropped) {
        urls << (name.startsWith(QStringLiteral("http")) ? QUrl(name) : QUrl::fromLocalFile(dir_->filePath(name)));
    }
    QMimeData data;
    data.setUrls(urls);

    // Drag events for the grid go to its viewport, the inner widget that covers the rows. Sending
    // them to the grid itself would miss how they really arrive.
    QWidget* on = target == QStringLiteral("list") ? ui_->FilesListGrid->viewport() : form_.get();
    const QPoint at = on->rect().center();
    // The enter event goes first and the drop only follows if it was accepted, which is the order
    // a window system keeps. A widget that refuses the drag gets no drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    QCOMPARE(enter.isAccepted(), !rows.isEmpty());
    if (enter.isAccepted()) {
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &drop);
        QVERIFY(drop.isAccepted());
        WaitIdle();
    }
    QCOMPARE(GridColumn(0), rows);
}

void TestMainUnit::oneRowPerFile() {
    // The entry that showed the double conversion: "&" twice is "&amp;amp;".
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("site")));
    const QString a = File(QStringLiteral("site/a.html"), "&");
    File(QStringLiteral("site/b.html"), "&");
    QVERIFY(QFile::link(a, dir_->filePath(QStringLiteral("link.html"))));
    Run({"type FromEdit &", "type ToEdit &amp;", "click HandleOneButton"});

    // Three paths name one file: the path itself, the same path again and a link to it. The first
    // makes the row and the other two are counted as skipped.
    chosen_ = QStringList{a, a, dir_->filePath(QStringLiteral("link.html"))};
    AddChosen();
    QCOMPARE(GridColumn(0), QStringList{"a.html"});
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("1 Datei, 1 Stelle, 2 doppelte übersprungen"));

    folderChosen_ = dir_->filePath(QStringLiteral("site"));
    Run({"click AddFolderButton"});
    // The folder holds a.html and b.html. The first is listed already and skipped, so one row is
    // added and one duplicate reported.
    QCOMPARE(GridColumn(0), (QStringList{"a.html", "b.html"}));
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("2 Dateien, 2 Stellen, 1 doppelte übersprungen"));

    Run({"click StartButton"});
    QCOMPARE(ReadFile(a), QByteArray("&amp;"));
}

void TestMainUnit::optionRecounts_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("counts");  // with the defaults, before and after the change

    // One ä stands outside the comment and two inside: 1 at first, and 3 once the click lets
    // comments be counted.
    QTest::newRow("comments") << QByteArray("\xE4 <!-- \xE4\xE4 -->") << "click NoCommentsCheck"
                              << QStringList{"1", "3"};
    // "Grüße" in UTF-8: read as Windows-1252 its bytes hold no umlaut.
    QTest::newRow("encoding Windows-1252") << QByteArray(
                                                  "Gr\xC3\xBC\xC3\x9F"
                                                  "e")
                                           << "choose EncodingBox 1" << QStringList{"2", "0"};
    // C3 A4 is one ä in UTF-8. There is one in the script and one in the paragraph, so the count
    // goes from 1 to 2 when scripts are no longer passed over.
    QTest::newRow("scripts") << QByteArray("<script>var s = \"\xC3\xA4\";</script>\n<p>\xC3\xA4</p>\n")
                             << "click NoScriptsCheck" << QStringList{"1", "2"};
    // Line ends change what is written, not what is counted.
    QTest::newRow("line ends") << QByteArray("\xE4\n") << "click CrLfCheck" << QStringList{"1", "1"};
    // FC is no valid byte of UTF-8, so a file read strictly as UTF-8 cannot be counted. Left to
    // detection, the same bytes are Windows-1252 with ü and ß, which makes 2.
    QTest::newRow("encoding UTF-8 on Windows-1252 bytes") << QByteArray(
                                                                 "Gr\xFC\xDF"
                                                                 "e")
                                                          << "choose EncodingBox 3" << QStringList{"2", "Fehler"};
}

void TestMainUnit::optionRecounts() {
    QFETCH(QByteArray, page);
    QFETCH(QString, change);
    QFETCH(QStringList, counts);

    const QString a = File(QStringLiteral("a.html"), page);
    Run({"click HandleAllButton"});
    chosen_ = QStringList{a};
    AddChosen();
    QCOMPARE(GridColumn(1), QStringList{counts[0]});

    ModalAnswer answer;
    Run({change});
    WaitIdle();
    QCOMPARE(GridColumn(1), QStringList{counts[1]});
    if (counts[1] != QLatin1String("Fehler")) {
        QCOMPARE(ui_->StatusLabel->text(), ListStatusText({1, counts[1].toULongLong(), 0}, 0, false));
    }
}

void TestMainUnit::lineEnds_data() {
    QTest::addColumn<bool>("crLf");
    QTest::addColumn<QByteArray>("converted");
    // A lone LF is an ordinary byte: the page is one line.
    QTest::newRow("kept") << false << QByteArray("&auml;\n&auml;\r\n\n");
    // Only CR LF ends a line here. The page is the line "ä, LF, ä" followed by a rest that is just
    // an LF and has no line end of its own. With the option on that rest gets a CR LF too, so the
    // result is two bytes longer.
    QTest::newRow("CR LF") << true << QByteArray("&auml;\n&auml;\r\n\n\r\n");
}

void TestMainUnit::lineEnds() {
    QFETCH(bool, crLf);
    QFETCH(QByteArray, converted);
    const QString page = File(QStringLiteral("a.html"), "\xE4\n\xE4\r\n\n");
    const QString untouched = File(QStringLiteral("b.html"), "abc\n");
    Run({"click HandleAllButton"});
    chosen_ = QStringList{page, untouched};
    AddChosen();
    ui_->CrLfCheck->setChecked(crLf);
    // The box is set directly and not through Run, so the wait for a possible recount is made
    // here.
    WaitIdle();
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(untouched).constData(), &before), 0);

    Run({"click StartButton"});
    QCOMPARE(ReadFile(page), converted);
    // With line ends kept a file with nothing to replace is not written.
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(untouched).constData(), &after), 0);
    // The inode shows whether the file was written at all: a converted file is a new one put in
    // the old one's place, so its number changes, while a file passed over keeps it.
    QCOMPARE(after.st_ino == before.st_ino, !crLf);
    // "abc" and a lone LF make one line without a CR LF. The option appends one after the LF and
    // does not replace the LF.
    QCOMPARE(ReadFile(untouched), QByteArray(crLf ? "abc\n\r\n" : "abc\n"));
}

void TestMainUnit::encodingColumn() {
    const QString umlauts = QStringLiteral("Grüße");
    chosen_ = QStringList{
        File(QStringLiteral("utf8.html"), umlauts.toUtf8()),
        File(QStringLiteral("bom.html"), "\xEF\xBB\xBF" + umlauts.toUtf8()),
        File(QStringLiteral("cp1252.html"), umlauts.toLatin1()),
        File(QStringLiteral("latin9.html"), "<meta charset=\"iso-8859-15\">\xA4\xFC"),
        File(QStringLiteral("koi8.html"), "<meta charset=\"koi8-r\">\xE4"),
    };
    Run({"click HandleAllButton"});
    ModalAnswer answer;
    AddChosen();
    QCOMPARE(ui_->FilesListGrid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Kodierung"));
    // "Grüße" has two places, ü and ß, in each of the first three encodings. In ISO-8859-15 the
    // byte A4 is € and FC is ü. The default entries know only the ü, so that file counts 1. The
    // last file is refused because of its declared encoding.
    QCOMPARE(GridColumn(1), (QStringList{"2", "2", "2", "1", "Fehler"}));
    QCOMPARE(GridColumn(2), (QStringList{"UTF-8", "UTF-8 mit BOM", "Windows-1252", "ISO-8859-15", "koi8-r"}));
    // The refused file is a file error like any other.
    const QString refusal = QStringLiteral("„Kodierung nicht unterstützt: koi8-r“");
    // The reason hangs on both the count and the encoding cell of the failed row, so it is found
    // over either.
    QCOMPARE(ui_->FilesListGrid->model()->index(4, 1).data(Qt::ToolTipRole).toString(), refusal);
    QCOMPARE(ui_->FilesListGrid->model()->index(4, 2).data(Qt::ToolTipRole).toString(), refusal);
    // Any other cell's whole text, which the narrow column may cut.
    QCOMPARE(ui_->FilesListGrid->model()->index(1, 2).data(Qt::ToolTipRole).toString(),
             QStringLiteral("UTF-8 mit BOM"));
    QTRY_VERIFY(answer.Answered());
    QVERIFY2(answer.Seen().text.startsWith(refusal), qPrintable(answer.Seen().text));
}

void TestMainUnit::nameColumnGrowsWithTheWindow() {
    const TFilesListGrid* grid = ui_->FilesListGrid;
    const int before = grid->columnWidth(0);
    // The other two columns keep their width, so the whole 200 pixels have to go to the name
    // column. The new layout may come a little later, hence the retrying comparison.
    form_->resize(form_->width() + 200, form_->height());
    QTRY_COMPARE(grid->columnWidth(0), before + 200);
    QCOMPARE(grid->columnWidth(0) + grid->columnWidth(1) + grid->columnWidth(2), grid->viewport()->width());
}

void TestMainUnit::openDialogStartsInTheLastFolder() {
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("site/sub")));
    chosen_ = QStringList{File(QStringLiteral("site/a.html"), "x")};
    AddChosen();
    // Without choosers the window opens its real dialogs again, which the lambda below looks at
    // and closes.
    form_->SetFileChooser(nullptr);
    form_->SetFolderChooser(nullptr);

    QString shown;
    const auto note = [&shown](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog != nullptr);
        shown = dialog->directory().absolutePath();
        dialog->reject();
    };
    // The last file was chosen in "site", and no folder has been added yet, so both dialogs start
    // there. Rejecting them leaves that folder remembered as it was.
    for (const char* button : {"click AddButton", "click AddFolderButton"}) {
        ModalAnswer answer(note);
        Run({QString::fromLatin1(button)});
        QTRY_VERIFY(answer.Answered());
        QCOMPARE(shown, dir_->filePath(QStringLiteral("site")));
    }

    // A folder added through its dialog is where both dialogs start next.
    form_->SetFolderChooser(
        [this](QWidget*) -> std::optional<QString> { return dir_->filePath(QStringLiteral("site/sub")); });
    Run({"click AddFolderButton"});
    ModalAnswer answer(note);
    Run({"click AddButton"});
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(shown, dir_->filePath(QStringLiteral("site/sub")));
}

void TestMainUnit::cancel_data() {
    QTest::addColumn<QString>("work");
    QTest::newRow("adding") << "add";
    QTest::newRow("recounting") << "recount";
    QTest::newRow("converting") << "convert";
}

void TestMainUnit::cancel() {
    QFETCH(QString, work);
    // Enough files that the work cannot run past the cancel to the end.
    const int files = 3 * TBackgroundRun::kAhead;
    for (int i = 0; i < files; ++i) {
        // The number is padded to three digits, giving f000, f001 and so on, so that the names
        // sort in the order in which the files are made.
        chosen_ << File(QStringLiteral("f%1.html").arg(i, 3, 10, QLatin1Char('0')), "\xE4");
    }
    // Once: the recount after a conversion runs to its end.
    const auto cancelAtTwo = [this, cancelled = false](qulonglong done, qulonglong) mutable {
        // The cancel is pressed from inside the progress signal once two files are done. This ties
        // it to the state of the work and not to a waiting time that would differ from machine to
        // machine.
        if (done == 2 && !cancelled) {
            cancelled = true;
            QTest::mouseClick(ui_->CancelButton, Qt::LeftButton);
        }
    };
    if (work == QStringLiteral("add")) {
        connect(form_.get(), &TMainForm::WorkProgressed, this, cancelAtTwo);
        Run({"click HandleAllButton", "click AddButton"});
        const int added = static_cast<int>(ui_->FilesListGrid->model()->rowCount());
        // How many more files get done before the work stops depends on timing, so only the bounds
        // are checked: at least the two already reported, but not all.
        QVERIFY2(added >= 2 && added < files, qPrintable(QString::number(added)));
        // The files added are counted; the rest were left out.
        QCOMPARE(GridColumn(1), QStringList(added, QStringLiteral("1")));
        // Each file holds one ä, so the number of files and the number of places are the same and
        // one argument fills both.
        QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("%1 Dateien, %1 Stellen, abgebrochen").arg(added));
    } else if (work == QStringLiteral("convert")) {
        Run({"click HandleAllButton"});
        AddChosen();
        // Connected only after the files are added. Adding reports progress through the same
        // signal and would use up the one cancel.
        connect(form_.get(), &TMainForm::WorkProgressed, this, cancelAtTwo);
        Run({"click StartButton"});
        // Every file is wholly old or wholly new, the new ones first.
        int converted = 0;
        // Counts the converted files from the front. The loop after it demands the old byte from
        // all the others, so neither a gap nor a half-written file would pass.
        while (converted < files && ReadFile(chosen_[converted]) == QByteArray("&auml;")) {
            ++converted;
        }
        QVERIFY2(converted >= 2 && converted < files, qPrintable(QString::number(converted)));
        for (int i = converted; i < files; ++i) {
            QCOMPARE(ReadFile(chosen_[i]), QByteArray("\xE4"));
        }
        QCOMPARE(ui_->StatusLabel->text(),
                 QStringLiteral("%1 Dateien geändert, 0 unverändert, 0 Fehler, %1 Stellen ersetzt, abgebrochen")
                     .arg(converted));
        // The recount after the stopped run covers the whole list: 0 for the converted files, and
        // still 1 for those left as they were.
        QCOMPARE(GridColumn(1),
                 QStringList(converted, QStringLiteral("0")) + QStringList(files - converted, QStringLiteral("1")));
    } else {
        AddChosen();
        connect(form_.get(), &TMainForm::WorkProgressed, this, cancelAtTwo);
        Run({"click HandleAllButton"});
        // Files counted under the new rules say so; the others show no count
        // rather than one that no longer holds.
        const QStringList counts = GridColumn(1);
        // The first empty cell marks how far the recount came. If there were none, indexOf would
        // give -1 and the next check would fail.
        const int counted = static_cast<int>(counts.indexOf(QString()));
        QVERIFY2(counted >= 2 && counted < files, qPrintable(counts.join(u',')));
        QCOMPARE(counts, QStringList(counted, QStringLiteral("1")) + QStringList(files - counted, QString()));
        QCOMPARE(ui_->StatusLabel->text(),
                 QStringLiteral("%1 Dateien, %2 Stellen, abgebrochen").arg(files).arg(counted));
    }
    QVERIFY(!ui_->ProgressBar->isVisible());
    QVERIFY(ui_->StartButton->isEnabled());
}

void TestMainUnit::removeSelection_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("anchor");  // the row clicked first
    QTest::addColumn<int>("extent");  // the row shift-clicked
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("current");

    QTest::newRow("the only file") << 1 << 0 << 0 << QStringList{} << -1;
    // The row that becomes current has the number of the row clicked last, held to the last row
    // that is left. Here row 3 was clicked last and three rows remain, so it is 2, which is f6.
    // Started at the bottom, the last click was on row 1, and row 1 stays current, now f5.
    QTest::newRow("rows 2 to 4 of 6, started at the top") << 6 << 1 << 3 << QStringList{"f1", "f5", "f6"} << 2;
    QTest::newRow("rows 2 to 4 of 6, started at the bottom") << 6 << 3 << 1 << QStringList{"f1", "f5", "f6"} << 1;
    QTest::newRow("every row, started at the top") << 6 << 0 << 5 << QStringList{} << -1;
    QTest::newRow("every row, started at the bottom") << 6 << 5 << 0 << QStringList{} << -1;
    QTest::newRow("one middle row") << 3 << 1 << 1 << QStringList{"f1", "f3"} << 1;
    QTest::newRow("the last row") << 3 << 2 << 2 << QStringList{"f1", "f2"} << 1;
}

void TestMainUnit::removeSelection() {
    QFETCH(int, files);
    QFETCH(int, anchor);
    QFETCH(int, extent);
    QFETCH(QStringList, left);
    QFETCH(int, current);

    for (int i = 1; i <= files; ++i) {
        // The files are empty and have no suffix. A chosen file is listed all the same, and this
        // test looks only at rows.
        chosen_ << File(QStringLiteral("f%1").arg(i), QByteArray());
    }
    AddChosen();
    TFilesListGrid* grid = ui_->FilesListGrid;
    const auto rowCentre = [grid](int row) {
        return QPoint(grid->columnViewportPosition(0) + 10, grid->rowViewportPosition(row) + grid->rowHeight(row) / 2);
    };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(anchor));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(extent));
    // The shift-click selects both ends and all between them, in either direction: rows 1 to 3
    // make |3 - 1| + 1 = 3.
    QCOMPARE(grid->selectionModel()->selectedRows().size(), qAbs(extent - anchor) + 1);

    Run({"click DelButton"});
    QCOMPARE(GridColumn(0), left);
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    if (current < 0) {
        QVERIFY(selected.isEmpty());
        QVERIFY(grid->CurrentFile().isEmpty());
        return;
    }
    // The row that is current must also be the only one selected. Otherwise a second press of the
    // delete button would remove nothing, or something other than the row the user sees marked.
    QCOMPARE(grid->CurrentRow(), static_cast<std::size_t>(current));
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.front().row(), current);
}

void TestMainUnit::addingGoesPastFilesThatCannotBeRead() {
    // Something that exists but cannot be read as a file, also for root.
    const QString pipe = dir_->filePath(QStringLiteral("pipe.html"));
    // Any attempt to open a FIFO for reading would wait for a writer, so the program has to
    // recognise it before it opens it.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString good = File(QStringLiteral("good.html"), "\xE4");
    const QString missing = dir_->filePath(QStringLiteral("missing.html"));
    const QString after = File(QStringLiteral("after.html"), "\xE4\xE4");
    Run({"click HandleAllButton"});

    chosen_ = QStringList{good, pipe, missing, after};
    ModalAnswer answer;
    Run({"click AddButton"});
    QTRY_VERIFY(answer.Answered());
    // One box at the end, each file under its message.
    QCOMPARE(answer.Seen().title, QStringLiteral("Veradiroz 1.0"));
    QCOMPARE(answer.Seen().text,
             QStringLiteral("Keine reguläre Datei.\n%1\n\nDatei nicht gefunden.\n%2").arg(pipe, missing));
    QCOMPARE(answer.Seen().icon, QMessageBox::Critical);
    QCOMPARE(answer.Seen().buttons, QStringList{"OK"});
    // Every chosen file is listed; a failed row says why in its tool tip.
    QCOMPARE(GridColumn(0), (QStringList{"good.html", "pipe.html", "missing.html", "after.html"}));
    QCOMPARE(GridColumn(1), (QStringList{"1", "Fehler", "Fehler", "2"}));
    const QAbstractItemModel* model = ui_->FilesListGrid->model();
    QCOMPARE(model->index(1, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("Keine reguläre Datei"));
    QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole), QVariant());
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("4 Dateien, 3 Stellen, 2 Fehler"));

    // A recount goes past it as well, and says so in the status line only:
    // the box came once. A file missing since it was listed counts 0.
    WriteFile(good, "\xE4\xE4");
    Run({"click HandleOneButton"});
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // good.html now holds two ä. The FIFO fails as before, while the file that does not exist goes
    // from "Fehler" to "0" with this recount, which leaves one error in the status line.
    QCOMPARE(GridColumn(1), (QStringList{"2", "Fehler", "0", "2"}));
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("4 Dateien, 4 Stellen, 1 Fehler"));

    // Once the row is gone everything counts, and no box comes.
    ui_->FilesListGrid->SelectOnlyRow(1);
    // Row 1 is the FIFO. The two files around it and the nonexistent one keep their order.
    Run({"click DelButton", "click HandleOneButton"});
    QCOMPARE(GridColumn(1), (QStringList{"2", "0", "2"}));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// The rows spell out the rule: a message that ends in a letter or a digit gets a period, and one
// that ends in ")" or already in a period stays as it is.
void TestMainUnit::errorBoxPeriodRule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("code 32") << "I/O-Fehler 32"
                             << "I/O-Fehler 32.";
    QTest::newRow("letter") << "Datei nicht gefunden"
                            << "Datei nicht gefunden.";
    QTest::newRow("closing parenthesis") << "Lesen nach Dateiende (EOF)"
                                         << "Lesen nach Dateiende (EOF)";
    QTest::newRow("period") << "Schon da."
                            << "Schon da.";
    // An ä is a letter too. A test for the ASCII letters alone would leave the period off here.
    QTest::newRow("umlaut") << QStringLiteral("Zugriff gesperrt für ä") << QStringLiteral("Zugriff gesperrt für ä.");
}

void TestMainUnit::errorBoxPeriodRule() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    ModalAnswer answer;
    TApplication::ShowErrorMessage(message);
    // No waiting is needed: the call shows its box modally and returns only after the box has been
    // answered.
    QVERIFY(answer.Answered());
    QCOMPARE(answer.Seen().text, shown);
}

void TestMainUnit::startConvertsTheListedFiles() {
    const QString a = File(QStringLiteral("a.html"), "\xE4 <!-- \xE4 -->\r\n");
    const QString b = File(QStringLiteral("b.html"), "(c) \xDF");
    Run({"click HandleAllButton"});
    chosen_ = QStringList{a, b};
    AddChosen();
    // In a.html the ä inside the comment is passed over, which leaves 1. In b.html both "(c)" and
    // ß are found, which makes 2.
    QCOMPARE(GridColumn(1), (QStringList{"1", "2"}));

    Run({"click StartButton"});
    QCOMPARE(ReadFile(a), QByteArray("&auml; <!-- \xE4 -->\r\n"));
    QCOMPARE(ReadFile(b), QByteArray("&copy; &szlig;"));
    QCOMPARE(ui_->StatusLabel->text(),
             QStringLiteral("2 Dateien geändert, 0 unverändert, 0 Fehler, 3 Stellen ersetzt"));
    // The counts follow the conversion.
    QCOMPARE(GridColumn(1), (QStringList{"0", "0"}));

    // The comment option reaches the conversion.
    Run({"click NoCommentsCheck", "click StartButton"});
    // The second run replaces the ä in the comment only. The "&auml;" written by the first run
    // stays as it is, since no default entry looks for "&" or for plain letters.
    QCOMPARE(ReadFile(a), QByteArray("&auml; <!-- &auml; -->\r\n"));
}

void TestMainUnit::conversionGoesPastFilesItCannotConvert() {
    const QString a = File(QStringLiteral("a.html"), "\xE4");
    const QString b = File(QStringLiteral("b.html"), "\xE4\xE4");
    // Counting finds it failed: the conversion passes it over.
    const QString pipe = dir_->filePath(QStringLiteral("pipe.html"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString c = File(QStringLiteral("c.html"), "\xE4");
    const QString same = File(QStringLiteral("same.html"), "x");
    Run({"click HandleAllButton"});
    chosen_ = QStringList{a, b, pipe, c, same};
    {
        // Takes the box that adding the FIFO brings. It has a scope of its own so that the next
        // answerer sees only the box of the conversion.
        ModalAnswer countingBox;
        AddChosen();
        QTRY_VERIFY(countingBox.Answered());
    }
    // Gone since it was counted: it fails during the run.
    QVERIFY(QFile::remove(a));

    ModalAnswer answer;
    Run({"click StartButton"});
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(answer.Seen().title, QStringLiteral("Veradiroz 1.0"));
    QCOMPARE(answer.Seen().icon, QMessageBox::Critical);
    // One box at the end names every file not converted.
    QCOMPARE(answer.Seen().text, QStringLiteral("Nicht umgewandelt: 2 von 5 Dateien.\n\n"
                                                "Keine reguläre Datei.\n%1\n\nDatei nicht gefunden.\n%2")
                                     .arg(pipe, a));
    // b.html and c.html are changed with 2 + 1 = 3 places and same.html has none to change. The
    // two errors are the FIFO, which failed while counting, and a.html, which failed while
    // converting.
    QCOMPARE(ui_->StatusLabel->text(),
             QStringLiteral("2 Dateien geändert, 1 unverändert, 2 Fehler, 3 Stellen ersetzt"));
    QCOMPARE(ReadFile(b), QByteArray("&auml;&auml;"));
    QCOMPARE(ReadFile(c), QByteArray("&auml;"));
    // a.html keeps the failure of its conversion, although a plain recount would show 0 for a file
    // that no longer exists. Its tool tip then still gives the reason.
    QCOMPARE(GridColumn(1), (QStringList{"Fehler", "0", "Fehler", "0", "0"}));
    const QAbstractItemModel* model = ui_->FilesListGrid->model();
    QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("Datei nicht gefunden"));
}

void TestMainUnit::statusLinesSpeakOfOneInTheSingular() {
    chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4"), File(QStringLiteral("b.html"), "x")};
    Run({"click HandleAllButton"});
    AddChosen();
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("2 Dateien, 1 Stelle"));
    Run({"click StartButton"});
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("1 Datei geändert, 1 unverändert, 0 Fehler, 1 Stelle ersetzt"));
    Run({"click UndoButton"});
    // Only the file that was changed is put back. The unchanged one does not appear among those
    // left alone.
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("1 Datei wiederhergestellt, 0 belassen, 0 Fehler"));
    // Removing a row says what is left.
    ui_->FilesListGrid->SelectOnlyRow(1);
    Run({"click DelButton"});
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("1 Datei, 1 Stelle"));
}

void TestMainUnit::undo_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Rückgängig") << false;
    QTest::newRow("Ctrl+Z") << true;
}

void TestMainUnit::undo() {
    QFETCH(bool, byKey);
    const QString a = File(QStringLiteral("a.html"), "\xE4");
    const QString b = File(QStringLiteral("b.html"), "\xE4\xE4");
    const QString c = File(QStringLiteral("c.html"), "x\xE4");
    // Readable by the group but not by others: a mode that a newly made file would seldom get by
    // chance, so the comparison after the undo shows that the file's own mode came back.
    QVERIFY(QFile::setPermissions(c, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions mode = QFile::permissions(c);
    Run({"click HandleAllButton"});
    chosen_ = QStringList{a, b, c};
    AddChosen();
    Run({"click StartButton"});
    QCOMPARE(ReadFile(c), QByteArray("x&auml;"));
    QVERIFY(ui_->UndoButton->isEnabled());

    // Another program changes b after the run.
    WriteFile(b, "mine");
    ModalAnswer answer;
    if (byKey) {
        // A line edit with the focus would take Ctrl+Z as its own undo. A button leaves the key to
        // the window.
        ui_->StartButton->setFocus();
        QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier);
        WaitIdle();
    } else {
        Run({"click UndoButton"});
    }
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(answer.Seen().icon, QMessageBox::Warning);
    QCOMPARE(answer.Seen().text, QStringLiteral("Seit der Umwandlung geändert und daher belassen:\n%1").arg(b));
    QCOMPARE(ReadFile(a), QByteArray("\xE4"));
    QCOMPARE(ReadFile(b), QByteArray("mine"));
    QCOMPARE(ReadFile(c), QByteArray("x\xE4"));
    QCOMPARE(QFile::permissions(c), mode);
    QCOMPARE(ui_->StatusLabel->text(), QStringLiteral("2 Dateien wiederhergestellt, 1 belassen, 0 Fehler"));
    // a.html and c.html hold their ä again and count 1 each. b.html keeps the other program's
    // "mine", in which nothing matches.
    QCOMPARE(GridColumn(1), (QStringList{"1", "0", "1"}));

    // Once put back, the run cannot be undone again.
    QVERIFY(!ui_->UndoButton->isEnabled());
    QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier);
    // Asked straight after the key, without waiting: an undo started by it would show as work in
    // progress.
    QVERIFY(!form_->Working());
    QCOMPARE(ReadFile(a), QByteArray("\xE4"));
}

void TestMainUnit::showAndDoubleClick() {
    auto* viewer = new TShowForm(form_.get());
    form_->SetShowForm(viewer);
    QString shownFile;
    const auto closeViewer = [&shownFile](QWidget* modal) {
        if (auto* show = qobject_cast<TShowForm*>(modal)) {
            shownFile = show->FileName;
        }
        modal->close();
    };
    TFilesListGrid* grid = ui_->FilesListGrid;
    const QPoint inFirstRow(grid->columnViewportPosition(0) + 10, grid->rowViewportPosition(0) + 3);

    // Empty row: the show button does nothing, a double click adds files.
    Run({"click ShowButton"});
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, inFirstRow);
    // The chooser was called, which is what the double click should do on an empty grid, and
    // answered with a cancel as chosen_ is empty.
    QCOMPARE(chooserCalls_, 1);

    const QString a = File(QStringLiteral("a.html"), "x");
    chosen_ = QStringList{a};
    AddChosen();
    {
        ModalAnswer answer(closeViewer);
        Run({"click ShowButton"});
        QVERIFY(answer.Answered());
        QCOMPARE(shownFile, a);
    }
    shownFile.clear();
    {
        ModalAnswer answer(closeViewer);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, inFirstRow);
        QVERIFY(answer.Answered());
        QCOMPARE(shownFile, a);
    }
    // One call from the double click on the empty grid and one from AddChosen. A double click on a
    // listed file opens the viewer and must not ask for files as well.
    QCOMPARE(chooserCalls_, 2);
}

void TestMainUnit::exitClosesTheWindow() {
    Run({"click ExitButton"});
    QVERIFY(!form_->isVisible());
}

void TestMainUnit::openDialogFilters_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("shown");
    // The patterns are matched without regard to case, so "b.HTML" and "e.SHTML" are listed. The
    // folder "sub" is listed under both filters, as one has to be able to enter it.
    QTest::newRow("HTML-Dateien") << 0 << QStringList{"a.htm", "b.HTML", "c.Html", "e.SHTML", "f.xhtml", "sub"};
    QTest::newRow("Alle Dateien") << 1 << QStringList{"a.htm",   "b.HTML",  "c.Html", "d.txt",
                                                      "e.SHTML", "f.xhtml", "noext",  "sub"};
}

void TestMainUnit::openDialogFilters() {
    QFETCH(int, filter);
    QFETCH(QStringList, shown);

    for (const char* name : {"a.htm", "b.HTML", "c.Html", "d.txt", "e.SHTML", "f.xhtml", "noext"}) {
        File(QString::fromLatin1(name), "x");
    }
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("sub")));

    QFileDialog dialog;
    TMainForm::ConfigureOpenDialog(dialog);
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
    // Qt's own title, in German.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Öffnen"));
    QCOMPARE(dialog.directory().absolutePath(), QDir::currentPath());
    QCOMPARE(dialog.nameFilters(), (QStringList{"HTML-Dateien (*.htm *.html *.shtml *.xhtml)", "Alle Dateien (*)"}));
    // The combo box shows the names only; the first is selected.
    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("HTML-Dateien"));

    dialog.setDirectory(dir_->path());
    dialog.selectNameFilter(dialog.nameFilters()[filter]);
    dialog.show();
    // "listView" is the object name that Qt's own file dialog gives its list of files, so this
    // works only with that dialog and not with one drawn by the desktop.
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view != nullptr);
    const auto listed = [view] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names << view->model()->index(row, 0, root).data().toString();
        }
        // Sorted here so that the comparison does not depend on the order in which the dialog
        // lists files and folders.
        names.sort();
        return names;
    };
    // The dialog's file model reads the folder in the background, so the names may come in only
    // after a while.
    QTRY_COMPARE(listed(), shown);
    dialog.close();
}

void TestMainUnit::firstStartHasTheDefaults() {
    // Takes away the settings that init wrote, so the window made next finds nothing stored.
    StartWith(nullptr);
    CreateForm();
    QCOMPARE(Texts(ui_->TransformListBox), kDefaults);
    QVERIFY(ui_->NoCommentsCheck->isChecked() && ui_->NoScriptsCheck->isChecked() && !ui_->CrLfCheck->isChecked());
    QCOMPARE(ui_->EncodingBox->currentIndex(), 0);

    // A new user's first "Start !" does what the program is for.
    chosen_ = QStringList{File(QStringLiteral("a.html"),
                               "Gr\xF6\xDF"
                               "e")};
    AddChosen();
    Run({"click StartButton"});
    QCOMPARE(ReadFile(chosen_[0]), QByteArray("Gr&ouml;&szlig;e"));
}

void TestMainUnit::settingsComeBackAfterARestart() {
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("site")));
    chosen_ = QStringList{File(QStringLiteral("site/a.html"), "x")};
    AddChosen();
    Run({"focus DefaultListBox", "select DefaultListBox 4,1", "click HandleOneButton", "choose DefaultSetBox 2",
         "click NoCommentsCheck", "click CrLfCheck", "choose EncodingBox 3"});
    form_->resize(700, 500);
    // The viewer keeps the size it was given last.
    const auto viewerSize = [this](const std::function<void(QWidget*)>& onShown) {
        // Each call makes a viewer of its own. A size seen in the second one, after the restart,
        // must therefore have come through the stored settings.
        form_->SetShowForm(new TShowForm(form_.get()));
        ui_->FilesListGrid->SelectOnlyRow(0);
        ModalAnswer answer([&onShown](QWidget* modal) {
            onShown(modal);
            modal->close();
        });
        Run({"click ShowButton"});
        QTRY_VERIFY(answer.Answered());
    };
    viewerSize([](QWidget* viewer) { viewer->resize(520, 430); });
    ui_->FilesListGrid->setColumnWidth(1, 97);
    ui_->FilesListGrid->sortByColumn(1, Qt::DescendingOrder);
    // Closing the window and making a new one is the restart that this test is about.
    form_->close();

    CreateForm();
    // Rows 4 and 1 were selected, "ß" and "Ä", and come back in the order of the defaults. The
    // switch to another set afterwards did not change what had been chosen.
    QCOMPARE(Texts(ui_->TransformListBox), (QStringList{kDefaults[1], kDefaults[4]}));
    QCOMPARE(ui_->DefaultSetBox->currentIndex(), 2);
    QVERIFY(!ui_->NoCommentsCheck->isChecked());
    QVERIFY(ui_->CrLfCheck->isChecked());
    QVERIFY(ui_->NoScriptsCheck->isChecked());
    QCOMPARE(ui_->EncodingBox->currentIndex(), 3);
    QCOMPARE(form_->size(), QSize(700, 500));
    QCOMPARE(ui_->FilesListGrid->columnWidth(1), 97);
    QCOMPARE(ui_->FilesListGrid->horizontalHeader()->sortIndicatorSection(), 1);
    QCOMPARE(ui_->FilesListGrid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The rules the counts follow are the ones shown.
    QVERIFY(!form_->CurrentRules().SkipComments());
    QCOMPARE(form_->CurrentRules().Encoding(), veradiroz::EncodingChoice::Utf8);
    // The viewer opens on a listed file, and chosen_ was emptied along with the old window, so the
    // page has to be added again.
    chosen_ = QStringList{dir_->filePath(QStringLiteral("site/a.html"))};
    AddChosen();
    QSize shownSize;
    viewerSize([&shownSize](QWidget* viewer) { shownSize = viewer->size(); });
    QCOMPARE(shownSize, QSize(520, 430));

    // The open dialog starts where the last file was chosen.
    form_->SetFileChooser(nullptr);
    QString shown;
    ModalAnswer answer([&shown](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        shown = dialog != nullptr ? dialog->directory().absolutePath() : QString();
        modal->close();
    });
    Run({"click AddButton"});
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(shown, dir_->filePath(QStringLiteral("site")));
}

void TestMainUnit::restoreDefaults() {
    Run({"choose DefaultSetBox 1", "click NoScriptsCheck", "choose EncodingBox 1"});
    // Narrower than the size of a first start. This lets the test see that restoring the defaults
    // also resets the size of the window.
    form_->resize(400, 360);
    // It asks first: "Abbrechen" keeps all, and the own entry with it.
    Run({"type FromEdit x", "type ToEdit y", "click HandleOneButton", "answer Abbrechen",
         "click RestoreDefaultsButton"});
    QCOMPARE(Texts(ui_->TransformListBox), QStringList{"x-->y"});
    QVERIFY(!ui_->NoScriptsCheck->isChecked());
    Run({"answer Wiederherstellen", "click RestoreDefaultsButton"});
    QCOMPARE(Texts(ui_->TransformListBox), kDefaults);
    QCOMPARE(ui_->DefaultSetBox->currentIndex(), 0);
    QVERIFY(ui_->NoScriptsCheck->isChecked());
    QCOMPARE(ui_->EncodingBox->currentIndex(), 0);
    // The exact first size is not fixed here. That the window grew again is enough to tell that
    // 400 was not kept.
    QVERIFY(form_->width() > 400);
    // The second window shows that the restored defaults were also stored and not only displayed.
    form_->close();
    CreateForm();
    QCOMPARE(Texts(ui_->TransformListBox), kDefaults);
}

void TestMainUnit::settingsThatAreNoRegularFileAreLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("a link to nowhere") << "dangling";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a folder") << "folder";
}

void TestMainUnit::settingsThatAreNoRegularFileAreLeftAlone() {
    // A link there is how some stop a program saving; a FIFO held the
    // start for good, and writing replaced what the link named.
    QFETCH(QString, kind);
    // The window made by init goes first, so that it has no chance to write its settings while the
    // test replaces what lies at that path.
    ui_ = nullptr;
    form_.reset();
    StartWith([](StoredSettings& stored) { stored.entries.clear(); });
    const QString path = SettingsPath();
    const QByteArray name = QFile::encodeName(path);
    // StartWith has just written a regular file, so the folder around it exists now. Removing the
    // file leaves the path free for the link, the FIFO or the folder made below.
    QVERIFY(QFile::remove(path));
    // Holds a single entry, whereas a first start has eight. If the link were followed, the number
    // of entries in the window would give it away.
    const QString target = File(QStringLiteral("elsewhere.conf"), "[entries]\ncurrent=x-->y\n");
    if (kind == QStringLiteral("link")) {
        QVERIFY(QFile::link(target, path));
    } else if (kind == QStringLiteral("dangling")) {
        QVERIFY(QFile::link(dir_->filePath(QStringLiteral("nothing.conf")), path));
    } else if (kind == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    struct stat before {};
    // lstat describes the link itself and not the file it names, so a link replaced by a regular
    // file would be noticed below.
    QCOMPARE(::lstat(name.constData(), &before), 0);

    {
        ModalAnswer answer;
        CreateFormWithNotice();
        QTRY_VERIFY(answer.Answered());
        // The first start's state, not what the link names.
        QCOMPARE(Texts(ui_->TransformListBox).size(), qsizetype{8});
        QCOMPARE(answer.Seen().title, QStringLiteral("Warnung"));
        QVERIFY2(answer.Seen().text.startsWith(QStringLiteral("Die Einstellungen können nicht behalten werden: ") +
                                               path + QStringLiteral(" ist keine reguläre Datei.\n")),
                 qPrintable(answer.Seen().text));
    }
    // Said once: changing and closing write nothing and say nothing more.
    ModalAnswer again;
    // Three changes that would normally be stored, so that closing the window has something to
    // write if it were going to.
    Run({"click NoCommentsCheck", "choose DefaultSetBox 1", "click HandleAllButton"});
    form_->close();
    QVERIFY(!form_->isVisible());
    QVERIFY(!again.Answered());
    struct stat after {};
    QCOMPARE(::lstat(name.constData(), &after), 0);
    // The same inode and the same mode mean that the very same object still lies there: neither
    // written over nor replaced by a new file.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(ReadFile(target), QByteArray("[entries]\ncurrent=x-->y\n"));
    QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("nothing.conf"))));
    // Nothing but the one name may be in the folder, so no half-written helper file was left
    // either. The System filter is needed for the listing to show FIFOs and links that lead
    // nowhere.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QStringLiteral("veradiroz.conf")});
}

void TestMainUnit::startWithoutEntriesChangesNothing() {
    chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4")};
    AddChosen();
    ModalAnswer answer;
    Run({"click StartButton"});
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(answer.Seen().text, QStringLiteral("Keine Einträge gewählt."));
    QCOMPARE(answer.Seen().icon, QMessageBox::Warning);
    QCOMPARE(ReadFile(chosen_[0]), QByteArray("\xE4"));
    // No run took place, so there is nothing to take back.
    QVERIFY(!ui_->UndoButton->isEnabled());
}

void TestMainUnit::leavingAfterAConversion() {
    const QString losing = QStringLiteral("Die letzte Umwandlung kann danach nicht mehr rückgängig gemacht werden.");
    // Writes a.html anew each time, because an earlier call has converted it. Without a place to
    // replace, the run would change nothing and could not be undone.
    const auto convertOne = [this] {
        chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4")};
        // The entries of the last run come back with the settings.
        if (form_->GetSession()->CurrentList()->rowCount() == 0) {
            Run({"click HandleAllButton"});
        }
        AddChosen();
        Run({"click StartButton"});
        QVERIFY(ui_->UndoButton->isEnabled());
    };
    // Nothing to lose: no question.
    Run({"click ExitButton"});
    QVERIFY(!form_->isVisible());

    CreateForm();
    convertOne();
    {
        // Leaves the check box alone, so the question is asked again at the next attempt to close
        // the window.
        PressInBox stay(QStringLiteral("Nicht beenden"), false);
        Run({"click ExitButton"});
        QTRY_COMPARE(stay.Text(), losing);
        QVERIFY(form_->isVisible());
    }
    {
        PressInBox quit(QStringLiteral("Beenden"), true);
        form_->close();
        QTRY_COMPARE(quit.Text(), losing);
        QVERIFY(!form_->isVisible());
    }
    // "Nicht mehr fragen" is remembered.
    CreateForm();
    convertOne();
    // Nobody is there to answer a box now: if the question came in spite of the tick, the window
    // would not close.
    form_->close();
    QVERIFY(!form_->isVisible());
}

void TestMainUnit::leavingDuringWork_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("go on") << "Weiterarbeiten";
    QTest::newRow("stop and quit") << "Anhalten und beenden";
    QTest::newRow("stop, undo and quit") << "Rückgängig machen und beenden";
}

void TestMainUnit::leavingDuringWork() {
    QFETCH(QString, answer);
    const int files = 3 * TBackgroundRun::kAhead;
    for (int i = 0; i < files; ++i) {
        chosen_ << File(QStringLiteral("f%1.html").arg(i, 3, 10, QLatin1Char('0')), "\xE4");
    }
    Run({"click HandleAllButton"});
    AddChosen();
    // Asked to leave while the conversion is at its second file.
    PressInBox press(answer, false);
    bool asked = false;
    connect(form_.get(), &TMainForm::WorkProgressed, this, [&](qulonglong done, qulonglong) {
        if (done == 2 && !asked) {
            // Set before close() is called. The question runs its own event loop, in which further
            // progress signals may arrive, and they must not ask to close again.
            asked = true;
            form_->close();
        }
    });
    // A plain click and no step through Run. The waiting is spelled out below: first for the
    // attempt to close, then for the end of the work.
    ui_->StartButton->click();
    QTRY_VERIFY(asked);
    QTRY_VERIFY_WITH_TIMEOUT(!form_->Working(), 20000);
    QCOMPARE(press.Text(), QStringLiteral("Die Umwandlung läuft noch. Nach der laufenden Datei anhalten und das "
                                          "Programm beenden?\n\nDie schon umgewandelten Dateien bleiben "
                                          "umgewandelt, wenn sie nicht vorher rückgängig gemacht werden."));
    int converted = 0;
    while (converted < files && ReadFile(chosen_[converted]) == QByteArray("&auml;")) {
        ++converted;
    }
    if (answer == QStringLiteral("Weiterarbeiten")) {
        QVERIFY(form_->isVisible());
        QCOMPARE(converted, files);
    } else if (answer == QStringLiteral("Rückgängig machen und beenden")) {
        // The window stays until the files are put back, so its disappearance marks the end of the
        // undo. After that each file must hold its old byte again, the converted ones too.
        QTRY_VERIFY_WITH_TIMEOUT(!form_->isVisible(), 20000);
        for (const QString& file : chosen_) {
            QCOMPARE(ReadFile(file), QByteArray("\xE4"));
        }
    } else {
        QTRY_VERIFY(!form_->isVisible());
        // The same bounds as for a cancelled conversion: at least the two files done when the
        // question came, but not the whole list.
        QVERIFY2(converted >= 2 && converted < files, qPrintable(QString::number(converted)));
    }
}

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    // The tests never see nor touch the settings of whoever runs them.
    QTemporaryDir settings;
    // Set before the first window is made, as it decides where the settings are looked for. The
    // folder is declared before the test object and so is deleted after it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    TestMainUnit test;
    return QTest::qExec(&test, argc, argv);
}

void TestMainUnit::leavingWhenTheWorkEndsDuringTheQuestion_data() {
    QTest::addColumn<bool>("keepRows");
    QTest::newRow("the recount after it waits") << true;
    QTest::newRow("nothing left to count") << false;
}

void TestMainUnit::leavingWhenTheWorkEndsDuringTheQuestion() {
    // Asked while an undo runs, which cannot stop half-way: it ends while the
    // question is open. The recount after it waits for the answer; with no
    // rows left there is none, and "Anhalten und beenden" ends the program
    // all the same.
    QFETCH(bool, keepRows);
    for (int i = 0; i < 3; ++i) {
        chosen_ << File(QStringLiteral("f%1.html").arg(i), "\xE4");
    }
    Run({"click HandleAllButton"});
    AddChosen();
    ui_->StartButton->click();
    WaitIdle();
    Session* session = form_->GetSession();
    if (!keepRows) {
        // The rows are removed through the session, after the conversion. The run can still be
        // undone, but no row is left that would need a new count.
        const std::vector<std::size_t> all{0, 1, 2};
        session->RemoveRows(all);
    } else {
        // Under rules changed since the run the undo's counts are taken
        // again, not kept from before it.
        Run({"click CrLfCheck"});
        WaitIdle();
    }
    bool held = false;
    // Tells that the recount is due but waits because the question is still open. Without rows
    // this signal must not come, which the end of the test checks.
    connect(session, &Session::Held, this, [&] { held = true; });
    std::optional<RecountOutcome> recounted;
    connect(session, &Session::Recounted, this, [&](const RecountOutcome& outcome) { recounted = outcome; });
    // The window is asked to close at the very start of the undo, so the question is open while
    // the files are being put back.
    connect(session, &Session::Busy, this, [&](Session::Work work) {
        if (work == Session::Work::Undoing) {
            form_->close();
        }
    });
    bool answered = false;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // PressInBox would answer at once. Here the answer has to wait until the undo has ended
        // behind the open question, which shows either by no work running or by the recount being
        // held.
        if (box == nullptr || (form_->Working() && !held)) {
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Anhalten und beenden")) {
                answer.stop();
                answered = true;
                button->click();
            }
        }
    });
    answer.start(10);
    ui_->UndoButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    QTRY_VERIFY(!form_->isVisible());
    for (const QString& file : chosen_) {
        QCOMPARE(ReadFile(file), QByteArray("\xE4"));
    }
    QCOMPARE(held, keepRows);
    if (keepRows) {
        // With the answer the waiting recount is dropped, not run: it still reports an outcome,
        // but one marked as cancelled.
        QVERIFY(recounted && recounted->cancelled);
    }
}

void TestMainUnit::startAsksOnceAboutFilesTheEncodingGetsWrong() {
    // The text is written in two pieces because a hex escape takes in all the hex digits that
    // follow. "e" is one of them, so "\x9Fe" would be read as a single escape.
    const QByteArray page =
        "<meta charset=utf-8><p>Gr\xC3\xBC\xC3\x9F"
        "e (c)";
    const QString a = File(QStringLiteral("a.html"), page);
    const QString b = File(QStringLiteral("b.xhtml"), page);
    Run({"click HandleAllButton", "choose EncodingBox 1"});
    WaitIdle();
    chosen_ = QStringList{a, b};
    AddChosen();
    const QString wrong = QStringLiteral("Windows-1252 – Datei ist UTF-8");
    // Both pages declare UTF-8 while Windows-1252 is chosen. The column names the encoding in use
    // and, next to it, the one the file really has.
    QCOMPARE(GridColumn(2), (QStringList{wrong, wrong}));

    {
        ModalAnswer answer;  // the escape button: no conversion
        Run({"click StartButton"});
        QTRY_VERIFY(answer.Answered());
        QCOMPARE(answer.Seen().text, QString::fromStdString(veradiroz::ContradictedEncodingQuestion(2)));
        QCOMPARE(answer.Seen().buttons, (QStringList{"Trotzdem umwandeln", "Abbrechen"}));
        QCOMPARE(answer.Seen().defaultButton, QStringLiteral("Abbrechen"));
    }
    WaitIdle();
    QCOMPARE(ReadFile(a), page);
    QCOMPARE(ReadFile(b), page);

    // Asked once for both; as told, each is converted as Windows-1252.
    int asked = 0;
    QTimer accept;
    connect(&accept, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++asked;
            // Presses the first button, "Trotzdem umwandeln". Each box answered adds one to asked,
            // so a question for every file instead of one for both would make it 2.
            box->buttons().constFirst()->click();
        }
    });
    accept.start(10);
    Run({"click StartButton"});
    WaitIdle();
    // Read as Windows-1252 the bytes C3 BC and C3 9F are four characters that no default entry
    // looks for, so they are left as they stand. Only "(c)" is replaced.
    QTRY_COMPARE(ReadFile(b), QByteArray("<meta charset=utf-8><p>Gr\xC3\xBC\xC3\x9F"
                                         "e &copy;"));
    QCOMPARE(ReadFile(a), ReadFile(b));
    accept.stop();
    QCOMPARE(asked, 1);
}

void TestMainUnit::shadowedEntriesAndInvisibleSearchTexts_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<bool>>("shadowed");
    // The second "ä" entry can never apply, because the first one takes each ä before it. The "ö"
    // behind them is not affected.
    QTest::newRow("a later entry with the same search text")
        << QStringList{"ä-->&auml;", "ä-->ae", "ö-->oe"} << QStringList{"ä-->&auml;", "ä-->ae", "ö-->oe"}
        << QList<bool>{false, true, false};
    QTest::newRow("no twins") << QStringList{"ä-->&auml;", "ö-->&ouml;"} << QStringList{"ä-->&auml;", "ö-->&ouml;"}
                              << QList<bool>{false, false};
    // Signs stand in for characters one could not see, but in the search text only: the blank at
    // the end of "&copy; " is shown as it is. An invisible search text does not make an entry
    // shadowed.
    QTest::newRow("a no-break space, a blank and a soft hyphen")
        << QStringList{"\u00A0-->&nbsp;", "(c) -->&copy; ", "\u00AD-->&shy;"}
        << QStringList{"⍽-->&nbsp;", "(c)␣-->&copy; ", "⟨U+00AD⟩-->&shy;"} << QList<bool>{false, false, false};
}

void TestMainUnit::shadowedEntriesAndInvisibleSearchTexts() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, shown);
    QFETCH(QList<bool>, shadowed);
    std::vector<veradiroz::ReplacementEntry> list;
    for (const QString& entry : entries) {
        list.push_back(entry.toStdString());
    }
    EntryListModel* model = form_->GetSession()->CurrentList();
    // Fills the model directly and not through the edits, so the texts reach it exactly as the
    // table has them.
    model->Replace(list);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        QCOMPARE(index.data().toString(), shown[row]);
        // The display may use signs, but the edit role must give back the true entry, since that
        // is what the other tests and the stored settings work with.
        QCOMPARE(index.data(Qt::EditRole).toString(), entries[row]);
        QCOMPARE(model->Shadowed(static_cast<std::size_t>(row)), shadowed[row]);
        QCOMPARE(index.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("wird nie angewandt")),
                 shadowed[row]);
        QCOMPARE(index.data(Qt::ForegroundRole).isValid(), shadowed[row]);
    }
}

void TestMainUnit::actionsOffWhileTheyWouldDoNothing() {
    const auto onOff = [this] {
        return QList<bool>{ui_->StartButton->isEnabled(), ui_->ShowButton->isEnabled(), ui_->DelButton->isEnabled(),
                           ui_->RecountButton->isEnabled()};
    };
    // No file is listed yet, so there is nothing to convert, show, remove or count.
    QCOMPARE(onOff(), (QList<bool>{false, false, false, false}));
    QVERIFY(ui_->AddButton->isEnabled());
    Run({"click HandleAllButton"});
    chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4")};
    AddChosen();
    QCOMPARE(onOff(), (QList<bool>{true, true, true, true}));
    // While a count runs, counting again would do nothing.
    QList<bool> whileCounting;
    // The buttons are read inside the signal, while the count is beginning. After the step has
    // returned, the work would be over and they would be on again.
    const QMetaObject::Connection busy =
        connect(form_->GetSession(), &Session::Busy, this, [&] { whileCounting = onOff(); });
    Run({"click RecountButton"});
    WaitIdle();
    // Ends the connection, so that work started later in the test does not overwrite the states
    // noted here.
    disconnect(busy);
    QCOMPARE(whileCounting, (QList<bool>{false, false, false, false}));
    ui_->FilesListGrid->SelectOnlyRow(0);
    Run({"click DelButton"});
    QCOMPARE(onOff(), (QList<bool>{false, false, false, false}));
    // ">>" on a set already chosen says so and changes nothing.
    ModalAnswer answer;
    Run({"focus DefaultListBox", "click HandleAllButton"});
    QVERIFY(answer.Answered());
    QCOMPARE(answer.Seen().text, QStringLiteral("Alle Einträge sind schon gewählt."));
    QCOMPARE(Texts(ui_->TransformListBox), kDefaults);
}

void TestMainUnit::desktopKeys() {
    int helpOpened = 0;
    // Takes the place of opening the manual on the desktop. It counts the calls and reports
    // success, since the count is above 0 from the first call on.
    form_->SetHelpOpener([&helpOpened] { return ++helpOpened > 0; });
    form_->activateWindow();
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(chooserCalls_, 1);
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    // The counter serves both choosers, so 2 means one call for Ctrl+O and one for Ctrl+Shift+O.
    // Both are answered with a cancel.
    QCOMPARE(chooserCalls_, 2);
    QTest::keyClick(form_.get(), Qt::Key_F1);
    QCOMPARE(helpOpened, 1);
    // The manual is looked for in the README before the manual page.
    const QList<QUrl> places = HelpPlaces();
    QVERIFY(!places.isEmpty());
    QCOMPARE(places.back(), QUrl(QStringLiteral("man:veradiroz(1)")));
    QTest::keyClick(form_.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!form_->isVisible());
}

void TestMainUnit::recentFoldersAndTheFolderDialogsStart() {
    QStringList folders;
    // Adds two folders more than are remembered, so the two oldest have to drop out. folders is
    // kept with the newest first, the order expected of the window.
    for (int i = 0; i < kRecentFolders + 2; ++i) {
        const QString name = QStringLiteral("site%1").arg(i);
        QVERIFY(QDir(dir_->path()).mkpath(name));
        folders.prepend(dir_->filePath(name));
        folderChosen_ = folders.front();
        // The folders are empty and bring no rows. They are remembered all the same.
        Run({"click AddFolderButton"});
        WaitIdle();
    }
    QCOMPARE(form_->RecentFolders(), folders.mid(0, kRecentFolders));
    // Beside the last folder, so that a sibling is one click away.
    QCOMPARE(form_->FolderDialogStart(), dir_->path());
    QVERIFY(ui_->RecentFoldersButton->isEnabled());
    const QList<QAction*> actions = ui_->RecentFoldersButton->menu()->actions();
    QCOMPARE(actions.size(), kRecentFolders);
    // Choosing an older one adds it again and puts it first.
    actions[2]->trigger();
    WaitIdle();
    // The third newest folder moves to the front. The length checked after the restart shows that
    // it was moved and not listed a second time.
    QCOMPARE(form_->RecentFolders().front(), folders[2]);
    form_->close();
    CreateForm();
    QCOMPARE(form_->RecentFolders().front(), folders[2]);
    QCOMPARE(form_->RecentFolders().size(), kRecentFolders);
}

void TestMainUnit::riskyOptionsAreInSight_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("line");
    QTest::newRow("first start") << QStringList{} << QString();
    // The check box is on at the start and means "ignore comments", so one click switches it off
    // and lets comments be changed as well. The other risky options work the same way: the warning
    // speaks of what is no longer spared.
    QTest::newRow("comments") << QStringList{"click NoCommentsCheck"}
                              << QStringLiteral("Achtung: Es wird auch in Kommentaren ersetzt (Seite „Optionen“).");
    QTest::newRow("all three") << QStringList{"click NoCommentsCheck", "click NoScriptsCheck",
                                              "click KeepAttributesCheck"}
                               << QStringLiteral(
                                      "Achtung: Es wird auch in Kommentaren, in Skripten und Stilen sowie "
                                      "(c) und Ähnliches in Attributwerten ersetzt (Seite „Optionen“).");
    QTest::newRow("(c) outside prose") << QStringList{"click ProseCheck"}
                                       << QStringLiteral(
                                              "Achtung: Es wird auch (c) und Ähnliches außerhalb des "
                                              "Fließtexts ersetzt (Seite „Optionen“).");
    QTest::newRow("line ends are no risk") << QStringList{"click CrLfCheck"} << QString();
}

void TestMainUnit::riskyOptionsAreInSight() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, line);
    Run(clicks);
    const auto check = [&] {
        // The warning stands on the files page, and isVisible() is false for anything on a page
        // that is not shown.
        ui_->PageControl->setCurrentIndex(1);
        QCOMPARE(ui_->RiskyOptionsLabel->text(), line);
        QCOMPARE(ui_->RiskyOptionsLabel->isVisible(), !line.isEmpty());
    };
    check();
    // Remembered, and said again after a restart.
    form_->close();
    CreateForm();
    check();
}

void TestMainUnit::theMoveToUtf8LeavesTheEntitiesOptionsAside() {
    // Options that only say how entities are written: while the move is
    // chosen they can be neither set nor warned about. The window is made
    // anew below, so its controls are looked up each time.
    const auto check = [this](bool moving) {
        for (const QWidget* option :
             {ui_->NoCommentsCheck, ui_->NoScriptsCheck, ui_->KeepAttributesCheck, ui_->ProseCheck, ui_->CrLfCheck}) {
            QVERIFY2(option->isEnabled() != moving, qPrintable(option->objectName()));
        }
        // The repairing and decoding options are the counterpart: they can be set only while the
        // move to UTF-8 is chosen.
        for (const QWidget* option : {ui_->DecodeEntitiesCheck, ui_->RepairMixedCheck, ui_->RepairDoubleCheck}) {
            QVERIFY2(option->isEnabled() == moving, qPrintable(option->objectName()));
        }
        ui_->PageControl->setCurrentIndex(1);
        QCOMPARE(ui_->RiskyOptionsLabel->isVisible(), !moving);
    };
    // Two risky options are switched on beforehand, so the warning has a reason to show. Its
    // disappearance is then due to the chosen job alone.
    Run({"click NoCommentsCheck", "click ProseCheck"});
    check(false);
    Run({"click Utf8JobRadio"});
    check(true);
    // A check that fails inside the lambda leaves the lambda only. Without this the test would go
    // on to the restart with a state already known to be wrong.
    if (QTest::currentTestFailed()) {
        return;
    }
    // Remembered with the job after a restart.
    form_->close();
    CreateForm();
    check(true);
    Run({"click EntitiesJobRadio"});
    check(false);
}

void TestMainUnit::longWorkInTheBackgroundIsNotified() {
    QStringList notices;
    // A limit of 0 ms makes any piece of work count as long, so the test need not wait for one
    // that really is.
    form_->SetNotifier([&notices](const QString&, const QString& body) { notices << body; },
                       std::chrono::milliseconds(0));
    Run({"click HandleAllButton"});
    chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4")};
    // Another window has the focus.
    QWidget other;
    other.show();
    other.activateWindow();
    // The notice is meant for a user who is looking at another window. The files may therefore be
    // added only once the main window has lost the activation.
    QTRY_VERIFY(!form_->isActiveWindow());
    AddChosen();
    QTRY_COMPARE(notices, QStringList{QStringLiteral("1 Datei, 1 Stelle")});
    // Short work tells nothing.
    form_->SetNotifier([&notices](const QString&, const QString& body) { notices << body; }, std::chrono::hours(1));
    Run({"click RecountButton"});
    WaitIdle();
    // Lets a notice that is already on its way arrive before the count is taken. It would
    // otherwise go unseen. The limit is now an hour, so the number must stay at 1.
    QCoreApplication::processEvents();
    QCOMPARE(notices.size(), 1);
}

void TestMainUnit::accessibleNames() {
    // As a screen reader hears them (the bus check reads the same through AT-SPI).
    const std::pair<QWidget*, QString> named[] = {
        {ui_->FilesListGrid, QStringLiteral("Dateien")},
        {ui_->TransformListBox, QStringLiteral("Ersetzen")},
        {ui_->DefaultListBox, QStringLiteral("Standard")},
        {ui_->HandleAllButton, QStringLiteral("Alle Standard-Einträge hinzufügen")},
    };
    for (const auto& [widget, name] : named) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(face != nullptr);
        QCOMPARE(face->text(QAccessible::Name), name);
    }
    Run({"focus TransformListBox"});
    // The caption is just "-" here, which says nothing when read aloud. The accessible name
    // follows the mode as the tool tip does, so it has to change along with the focus.
    QCOMPARE(QAccessible::queryAccessibleInterface(ui_->HandleOneButton)->text(QAccessible::Name),
             QStringLiteral("Eintrag löschen"));
    QCOMPARE(QAccessible::queryAccessibleInterface(ui_->HandleAllButton)->text(QAccessible::Name),
             QStringLiteral("Alle Einträge löschen"));
    Run({"focus DefaultListBox"});
    QCOMPARE(QAccessible::queryAccessibleInterface(ui_->HandleOneButton)->text(QAccessible::Name),
             QStringLiteral("Markierten Standard-Eintrag hinzufügen"));
}

void TestMainUnit::drawing() {
    // No label or button is cut, however small the window is made.
    form_->resize(300, 200);
    // The new sizes come with events that are still waiting, and widths measured before they are
    // handled would be the old ones. The same goes for each change of page below.
    QCoreApplication::processEvents();
    for (int page = 0; page < ui_->PageControl->count(); ++page) {
        ui_->PageControl->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (QWidget* widget : ui_->PageControl->widget(page)->findChildren<QWidget*>()) {
            if (!widget->isVisible() ||
                (qobject_cast<QLabel*>(widget) == nullptr && qobject_cast<QAbstractButton*>(widget) == nullptr)) {
                continue;
            }
            // A label that wraps may be narrower than its size hint, as the text then goes on in
            // another line.
            if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->wordWrap()) {
                continue;
            }
            if (widget->minimumWidth() == widget->maximumWidth()) {
                continue;  // the square transfer buttons, sized for their captions
            }
            QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(widget->objectName()));
        }
    }
    // Rows fit the dots over capitals.
    Run({"click HandleAllButton"});
    const QModelIndex row = ui_->TransformListBox->model()->index(0, 0);
    const int height = ui_->TransformListBox->sizeHintForRow(0);
    // The capitals with dots are added so that the measured text has the tallest letters whatever
    // entry stands in the first row. Two pixels are left over as a margin.
    const QRect ink = ui_->TransformListBox->fontMetrics().boundingRect(row.data().toString() + QStringLiteral("ÖÜ"));
    QVERIFY2(height >= ink.height() + 2, qPrintable(QStringLiteral("%1 < %2").arg(height).arg(ink.height())));
    // Counts line up by their last digit.
    chosen_ = QStringList{File(QStringLiteral("a.html"), "\xE4")};
    AddChosen();
    const QModelIndex count = ui_->FilesListGrid->model()->index(0, 1);
    // The alignment comes from the model as a combination of flags, so only the right-hand flag is
    // tested and a vertical one may be set beside it.
    QVERIFY(count.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
}

#include "tst_mainunit.moc"
