/*
 * Turns clicks, keys, shortcuts and drops in the main window into calls on one Session, and shows
 * what that session reports back through signals. Edits to the entries or options go to the
 * session and are then saved; files reach it through AddPaths. Work shows up as ShowBusy,
 * ShowProgress and ShowIdle, and an outcome method such as ShowConverted fills the status line.
 * The handlers that add or remove files check Working() themselves, because shortcuts and menus
 * reach them besides the buttons. Closing passes through closeEvent, where leaving_ decides
 * whether the window may go.
 */
#include "main/MainUnit.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/About.h"
#include "app/Application.h"
#include "work/EntryListModel.h"
#include "work/FileListModel.h"
#include "main/Desktop.h"
#include "main/DragAndDrop.h"
#include "main/FilesListGrid.h"
#include "main/FileChoosers.h"
#include "main/Leaving.h"
#include "main/Questions.h"
#include "main/Shortcuts.h"
#include "main/StatusTexts.h"
#include "viewer/ShowUnit.h"
#include "veradiroz/entity_sets.h"

namespace veradiroz::ui {

// The controls must exist before models, filters and connections refer to them. The stored
// settings come near the end, so that ApplySettings finds the handlers connected and the session's
// models in place.
TMainForm::TMainForm(QWidget* parent) : QWidget(parent), session_(new Session(this)) {
    SetFileChooser(nullptr);
    SetFolderChooser(nullptr);

    ui_.SetupUi(this);
    defaultSet_ = new EntrySetModel(this);
    ui_.DefaultListBox->setModel(defaultSet_);
    ConnectHandler(ui_.DefaultSetBox, &QComboBox::currentIndexChanged, this, &TMainForm::DefaultSetBoxChange);
    // currentIndexChanged fires only on a change, so the list is filled by hand once:
    // ApplySettings may set the index that is already current, and then no signal comes.
    DefaultSetBoxChange();
    ui_.TransformListBox->setModel(session_->CurrentList());
    ui_.FilesListGrid->SetFileList(session_->Files());

    for (QWidget* watched : {static_cast<QWidget*>(ui_.DefaultListBox), static_cast<QWidget*>(ui_.TransformListBox),
                             static_cast<QWidget*>(ui_.FromEdit), static_cast<QWidget*>(ui_.ToEdit)}) {
        watched->installEventFilter(this);
    }
    // The grid's double click counts anywhere in it, also below the rows;
    // files dropped on it are added like those dropped on the window.
    ui_.FilesListGrid->viewport()->installEventFilter(this);
    ui_.FilesListGrid->installEventFilter(this);
    ui_.FilesListGrid->viewport()->setAcceptDrops(true);
    setAcceptDrops(true);

    connect(session_, &Session::Busy, this, &TMainForm::ShowBusy);
    connect(session_, &Session::Progressed, this, &TMainForm::ShowProgress);
    connect(session_, &Session::Idle, this, &TMainForm::ShowIdle);
    connect(session_, &Session::Added, this, &TMainForm::ShowAdded);
    connect(session_, &Session::Recounted, this, &TMainForm::ShowRecounted);
    connect(session_, &Session::Converted, this, &TMainForm::ShowConverted);
    connect(session_, &Session::Undone, this, &TMainForm::ShowUndone);
    connect(session_, &Session::Failed, this, &TApplication::ShowErrorMessage);
    connect(ui_.CancelButton, &QPushButton::clicked, this, &TMainForm::CancelWork);
    AddShortcuts(this, {.undo = [this] { UndoButtonClick(); },
                        .recount = [this] { RecountButtonClick(); },
                        .addFiles = [this] { AddButtonClick(); },
                        .addFolder = [this] { AddFolderButtonClick(); },
                        .quit = [this] { ExitButtonClick(); },
                        .help = [this] { HelpRequested(); }});
    ConnectHandler(ui_.RecountButton, &QPushButton::clicked, this, &TMainForm::RecountButtonClick);
    FileListModel* files = session_->Files();
    connect(files, &FileListModel::rowsInserted, this, &TMainForm::UpdateActions);
    connect(files, &FileListModel::rowsRemoved, this, &TMainForm::UpdateActions);
    connect(files, &FileListModel::modelReset, this, &TMainForm::UpdateActions);
    // A null notifier stands for the default one; work that took less than 5 seconds ends without
    // a desktop notice.
    SetNotifier(nullptr, std::chrono::seconds(5));
    openHelp_ = [] { return OpenHelp(); };

    ConnectHandler(ui_.StartButton, &QPushButton::clicked, this, &TMainForm::StartButtonClick);
    ConnectHandler(ui_.ExitButton, &QPushButton::clicked, this, &TMainForm::ExitButtonClick);
    ConnectHandler(ui_.AboutButton, &QPushButton::clicked, this, &TMainForm::AboutButtonClick);
    ConnectHandler(ui_.HandleOneButton, &QPushButton::clicked, this, &TMainForm::HandleOneButtonClick);
    ConnectHandler(ui_.HandleAllButton, &QPushButton::clicked, this, &TMainForm::HandleAllButtonClick);
    ConnectHandler(ui_.AddButton, &QPushButton::clicked, this, &TMainForm::AddButtonClick);
    ConnectHandler(ui_.DelButton, &QPushButton::clicked, this, &TMainForm::DelButtonClick);
    ConnectHandler(ui_.ShowButton, &QPushButton::clicked, this, &TMainForm::ShowButtonClick);
    ConnectHandler(ui_.AddFolderButton, &QPushButton::clicked, this, &TMainForm::AddFolderButtonClick);
    ConnectHandler(ui_.UndoButton, &QPushButton::clicked, this, &TMainForm::UndoButtonClick);
    ConnectHandler(ui_.ToEdit, &QLineEdit::returnPressed, this, &TMainForm::ToEditReturnPressed);
    ConnectHandler(ui_.NoCommentsCheck, &QCheckBox::toggled, this, &TMainForm::NoCommentsCheckClick);
    ConnectHandler(ui_.EncodingBox, &QComboBox::currentIndexChanged, this, &TMainForm::EncodingBoxChange);
    ConnectHandler(ui_.RestoreDefaultsButton, &QPushButton::clicked, this, &TMainForm::RestoreDefaultsButtonClick);
    for (QCheckBox* option : {ui_.CrLfCheck, ui_.NoScriptsCheck, ui_.KeepAttributesCheck, ui_.ProseCheck,
                              ui_.DecodeEntitiesCheck, ui_.RepairMixedCheck, ui_.RepairDoubleCheck}) {
        ConnectHandler(option, &QCheckBox::toggled, this, &TMainForm::OptionsChanged);
    }
    // toggled comes both when the radio button is set and when it is cleared, so this one
    // connection sees a change of job in either direction.
    ConnectHandler(ui_.Utf8JobRadio, &QRadioButton::toggled, this, &TMainForm::JobChanged);

    // The first key press starts the program's main act; with no files yet
    // (always so at start) that is adding them.
    ui_.AddButton->setFocus();

    SettingsStore store = OpenSettings();
    settings_ = std::move(store.settings);
    // Without a settings store the form starts as it does the first time, and RememberSettings
    // returns at once, so nothing is written in this run.
    const StoredSettings stored = settings_ ? LoadSettings(*settings_) : FirstStartSettings();
    ApplySettings(stored);
    startNotice_ = StartNoticeText(store.problem, stored.entriesPassedOver);
    UpdateActions();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // std::exchange empties the notice as the timer takes it, so a later show event, after the
    // window was hidden for instance, does not say it again.
    if (!startNotice_.isEmpty()) {
        // Over the window, once it stands.
        QTimer::singleShot(0, this, [this, notice = std::exchange(startNotice_, QString())] { ShowWarning(notice); });
    }
}

// The body runs while the form's members still exist. Left to QWidget, the session would be
// deleted as a child only after they are gone, and a late report could meet a half-destroyed form.
TMainForm::~TMainForm() {
    // The work may not outlive the window it reports to.
    delete session_;
}

// An empty chooser is replaced by the dialog. The lambda reads lastFolder_ when it runs, not when
// it is set, so the dialog starts from the folder used last by then.
void TMainForm::SetFileChooser(FileChooser chooser) {
    chooseFiles_ = chooser ? std::move(chooser) : [this](QWidget* parent) { return ChooseFiles(parent, lastFolder_); };
}

void TMainForm::SetFolderChooser(FolderChooser chooser) {
    chooseFolder_ =
        chooser ? std::move(chooser) : [this](QWidget* parent) { return ChooseFolder(parent, FolderDialogStart()); };
}

QString TMainForm::FolderDialogStart() const { return ui::FolderDialogStart(recentFolders_, lastFolder_); }

void TMainForm::SetNotifier(Notifier notifier, std::chrono::milliseconds after) {
    workNotice_.Set(this, std::move(notifier), after);
}

void TMainForm::HelpRequested() {
    if (!openHelp_()) {
        ShowWarning(QStringLiteral("Die Anleitung kann nicht geöffnet werden. Im Terminal: man veradiroz"));
    }
}

MatchRules TMainForm::CurrentRules() const { return session_->Rules(); }

std::optional<Utf8Job> TMainForm::CurrentUtf8Job() const {
    if (session_->Options().job != SessionJob::ToUtf8) {
        return std::nullopt;
    }
    return session_->Utf8Rules();
}

void TMainForm::JobChanged() {
    ui_.ShowJob();
    OptionsChanged();
}

// Focus events are only observed and go on to the base class, so the lists and edits still take
// the focus. The keys, double clicks and drags handled here return true, which keeps the grid from
// acting on them as well. Keys arrive at the grid, mouse and drag events at its viewport, hence a
// filter on both.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == ui_.DefaultListBox) {
            DefaultListBoxEnter();
        } else if (watched == ui_.TransformListBox) {
            TransformListBoxEnter();
        } else if (watched == ui_.FromEdit || watched == ui_.ToEdit) {
            FromEditEnter();
        }
    } else if (watched == ui_.FilesListGrid && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            TApplication::RunGuarded([this] { ShowButtonClick(); });
            return true;
        case Qt::Key_Delete:
            TApplication::RunGuarded([this] { DelButtonClick(); });
            return true;
        default:
            break;
        }
    } else if (watched == ui_.FilesListGrid->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            TApplication::RunGuarded([this] { FilesListGridDblClick(); });
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // Qt derives the drag enter and move events from QDropEvent, so one cast serves both
            // cases.
            AcceptDrag(static_cast<QDropEvent*>(event));
            return true;
        case QEvent::Drop:
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

const std::vector<ReplacementEntry>& TMainForm::ShownSet() const {
    // The set is found by the item's data, while CollectSettings stores the item's index:
    // reordering the items of the box would change which set a stored setting selects.
    return EntriesOf(static_cast<EntrySet>(ui_.DefaultSetBox->currentData().toInt()));
}

// Changes only what is on offer, not the rules, so nothing is recounted or saved here. The choice
// is written with the next RememberSettings, which closeEvent calls too.
void TMainForm::DefaultSetBoxChange() { defaultSet_->SetEntries(ShownSet()); }

void TMainForm::DefaultListBoxEnter() {
    // Both modes change together with what the buttons show; setting one without the other would
    // let a click do something its button does not say.
    handleOneMode_ = handleAllMode_ = TransferMode::DefaultList;
    ui_.ShowAddFromDefaultList();
}

void TMainForm::TransformListBoxEnter() {
    handleOneMode_ = handleAllMode_ = TransferMode::CurrentList;
    ui_.ShowDeleteFromCurrentList();
}

void TMainForm::FromEditEnter() {
    // Only the button for one entry changes; the other keeps the mode of the list focused last.
    // After the current list and then an edit, one button adds the typed entry while the other
    // still deletes the whole list.
    handleOneMode_ = TransferMode::OwnEntry;
    ui_.ShowAddOwnEntry();
}

void TMainForm::HandleOneButtonClick() {
    // The mode comes from the last focus, not from what is selected. Whatever the branch did, even
    // if an entry was refused, the session is told and the settings are saved afterwards.
    switch (handleOneMode_) {
    case TransferMode::DefaultList:
        session_->CurrentList()->AddSelected(ShownSet(), SelectedRows(ui_.DefaultListBox));
        break;
    case TransferMode::CurrentList:
        session_->CurrentList()->DeleteSelected(SelectedRows(ui_.TransformListBox));
        break;
    case TransferMode::OwnEntry:
        AddOwnEntry();
        break;
    case TransferMode::None:
        break;
    }
    session_->RulesChanged();
    RememberSettings();
}

void TMainForm::HandleAllButtonClick() {
    EntryListModel* current = session_->CurrentList();
    switch (handleAllMode_) {
    case TransferMode::DefaultList:
        // all_of is true for an empty range, so without the test for empty an empty set would be
        // reported as already chosen. If seven of eight entries are there, the set still goes to
        // AddAll.
        if (const auto& set = ShownSet();
            !set.empty() && std::all_of(set.begin(), set.end(),
                                        [&](const ReplacementEntry& e) { return current->List().Contains(e); })) {
            ShowWarning(QStringLiteral("Alle Einträge sind schon gewählt."));
        } else {
            current->AddAll(set);
        }
        break;
    case TransferMode::CurrentList:
        // Entries typed by hand cannot be had back: deleting them all asks first.
        if (current->rowCount() == 0 || ConfirmDeleteAllEntries(this, current->List().Size())) {
            current->Clear();
        }
        break;
    // Focus in an edit leaves handleAllMode_ alone, so it holds one of the two list modes; these
    // cases are here so that the switch names every mode.
    case TransferMode::None:
    case TransferMode::OwnEntry:
        break;
    }
    session_->RulesChanged();
    RememberSettings();
}

void TMainForm::AddOwnEntry() {
    // Nothing is trimmed, so a single space counts as text. An empty half is passed over without a
    // message, also when Enter in the second edit leads here.
    if (ui_.FromEdit->text().isEmpty() || ui_.ToEdit->text().isEmpty()) {
        return;
    }
    // The entry is one text cut at its first arrow: an arrow in the search
    // text would move the cut and apply an entry other than the one typed.
    if (ui_.FromEdit->text().contains(QString::fromUtf8(kEntryArrow.data(), kEntryArrow.size()))) {
        // Typed as "a-->b" with "c", the entry would be read as "a" becoming "b-->c". An arrow in
        // the second edit does no harm, since the cut is made at the first one.
        ShowWarning(
            QStringLiteral("„Von“ darf kein „-->“ enthalten: der Eintrag wird an seinem ersten „-->“ geteilt."));
        return;
    }
    if (session_->CurrentList()->AddOwn(TypedText(ui_.FromEdit), TypedText(ui_.ToEdit)) == AddResult::Duplicate) {
        ShowWarning(QStringLiteral("Eintrag bereits vorhanden!"));
    }
}

std::string TMainForm::TypedText(const QLineEdit* edit) {
    // Each file gets the entry in its own encoding; a character the file's
    // encoding lacks is matched nowhere there and written as a reference.
    return edit->text().toStdString();
}

bool TMainForm::Working() const { return session_->Working(); }

void TMainForm::CancelWork() { session_->Cancel(); }

void TMainForm::ShowBusy(Session::Work work) {
    leaving_.WorkStarted(work);
    if (leaving_.QuitWhenIdle()) {
        session_->Cancel();  // the recount after a stopped run, say
    }
    ui_.StatusLabel->setText(BusyStatusText(work));
    // isHidden() tells whether the bar itself was hidden, whatever the state of the window around
    // it. isVisible() would also be false in a window not on show, and a further step would then
    // count as new work and restart the notice's timing.
    if (!ui_.ProgressBar->isHidden()) {
        return;  // the next step of the same work
    }
    working_ = true;
    workNotice_.Started();
    // Putting the files back is one step for the engine: it cannot stop half-way.
    ui_.ShowWorking(work != Session::Work::Undoing);
    SetControlsEnabled(false);
}

// working_ falls before SetControlsEnabled, which ends in UpdateActions and reads it there. The
// notice and the quitting wait for a turn of the event loop, and both check again whether new work
// has begun in the meantime.
void TMainForm::ShowIdle() {
    working_ = false;
    ui_.ShowNotWorking();
    SetControlsEnabled(true);
    // Once the outcome is shown, which follows at once.
    QTimer::singleShot(0, this, [this] {
        if (!working_) {
            workNotice_.Ended(windowTitle(), ui_.StatusLabel->text());
        }
    });
    if (leaving_.QuitWhenIdle()) {
        // After the outcome is shown and unless more work follows it.
        QTimer::singleShot(0, this, [this] {
            // When UndoBeforeQuitting() answers true the window stays open for now. Otherwise
            // close() still passes through closeEvent, so leaving_ has the last word.
            if (!Working() && !leaving_.UndoBeforeQuitting()) {
                close();
            }
        });
    }
}

void TMainForm::SetControlsEnabled(bool enabled) {
    // The grid stays usable: looking through it changes nothing.
    ui_.EnableWork(enabled, enabled && session_->UndoAvailable());
    UpdateActions();
}

void TMainForm::UpdateActions() {
    // Reads working_, which ShowBusy and ShowIdle keep, so the buttons match what the window
    // shows. The file model's row signals lead here too, so whoever changes the list need not call
    // this.
    ui_.EnableActions(!working_, session_->Files()->rowCount() > 0, !recentFolders_.isEmpty());
}

void TMainForm::ShowProgress(qulonglong done, qulonglong total) {
    ui_.ShowProgress(done, total);
    emit WorkProgressed(done, total);
}

// The totals are read from the list at this moment, so callers change the list first. The tool tip
// is cleared when nothing was passed over, or the links of an earlier folder would stay on show.
void TMainForm::ShowListTotals(bool cancelled, std::size_t skipped, std::span<const FileFailure> passedOver) {
    ui_.StatusLabel->setText(ListStatusText(session_->Files()->List().Totals(), skipped, cancelled, passedOver.size()));
    // Which links, and why: a box each time a folder with such links is
    // added would only be in the way.
    ui_.StatusLabel->setToolTip(passedOver.empty() ? QString() : FailureBlocks(passedOver));
}

void TMainForm::AddButtonClick() {
    if (Working()) {
        return;
    }
    const std::optional<QStringList> files = chooseFiles_(this);
    // No value means the user cancelled. An empty list is treated the same, so front() below has
    // an element to return.
    if (!files || files->isEmpty()) {
        return;
    }
    lastFolder_ = QFileInfo(files->front()).absolutePath();
    AddPaths(*files);
}

void TMainForm::AddFolderButtonClick() {
    if (Working()) {
        return;
    }
    const std::optional<QString> folder = chooseFolder_(this);
    if (!folder || folder->isEmpty()) {
        return;
    }
    AddFolder(*folder);
}

// Reached from the folder dialog and straight from the menu of recent folders, hence its own check
// of Working(). The folder is remembered and saved before it is read, so it stays in the menu even
// if the adding is stopped.
void TMainForm::AddFolder(const QString& folder) {
    if (Working()) {
        return;
    }
    lastFolder_ = folder;
    recentFolders_ = WithRecentFolder(recentFolders_, QFileInfo(folder).absoluteFilePath());
    ShowRecentFolders();
    RememberSettings();
    AddPaths({folder});
}

void TMainForm::ShowRecentFolders() {
    // Choosing a folder runs AddFolder, which comes back here and hands the same menu over to be
    // filled again. The inner lambda therefore holds its own copy of the folder instead of a
    // reference.
    ShowFolderMenu(ui_.RecentFoldersButton->menu(), recentFolders_,
                   [this](const QString& folder) { TApplication::RunGuarded([this, folder] { AddFolder(folder); }); });
    UpdateActions();
}

void TMainForm::AddPaths(const QStringList& paths) { session_->AddPaths(paths); }

void TMainForm::ShowAdded(const AddOutcome& outcome) {
    // The selection shrinks to the current row, and the totals stand in the status line before any
    // failures are shown. Failures get a message of their own, links passed over only the tool
    // tip.
    ui_.FilesListGrid->SelectOnlyRow(ui_.FilesListGrid->CurrentRow());
    ShowListTotals(outcome.cancelled, outcome.skipped, outcome.passedOver);
    ShowFileFailures(outcome.failures);
}

void TMainForm::OptionsChanged() {
    // Reads all options anew instead of the one that changed, so the check boxes, the encoding and
    // the job can share this one handler.
    session_->SetOptions(ui_.Options());
    ui_.ShowRiskyOptions();
    RememberSettings();
}

void TMainForm::NoCommentsCheckClick() { OptionsChanged(); }

void TMainForm::EncodingBoxChange() { OptionsChanged(); }

void TMainForm::ShowRecounted(const RecountOutcome& outcome) {
    // After a conversion or an undo, their line stays. A failed row shows
    // its message as its tool tip; its box came when it was added, and a
    // box at every recount would only repeat it.
    if (outcome.afterRun) {
        ui_.StatusLabel->setText(keptStatus_);
    } else {
        ShowListTotals(outcome.cancelled, 0);
    }
}

void TMainForm::ToEditReturnPressed() { HandleOneButtonClick(); }

void TMainForm::RecountButtonClick() {
    if (!Working()) {
        // Asks for the count as if the rules had changed, though they are the same; this picks up
        // files whose counts are wanted afresh.
        session_->RulesChanged();
    }
}

void TMainForm::DelButtonClick() {
    if (Working()) {
        return;
    }
    // The current row keeps its place; past the end, the last row takes it.
    const std::size_t current = ui_.FilesListGrid->CurrentRow();
    // The current row was read before the removal. With five rows and row 4 removed, four remain
    // and min(4, 3) selects row 3; with only row 1 removed, row 1 stays selected and is now the
    // next file. The test for rows also keeps rows - 1 from wrapping round at zero.
    session_->RemoveRows(ui_.FilesListGrid->SelectedRows());
    const std::size_t rows = session_->Files()->List().Size();
    if (rows > 0) {
        ui_.FilesListGrid->SelectOnlyRow(std::min(current, rows - 1));
    }
    ShowListTotals(false, 0);
}

void TMainForm::ShowButtonClick() {
    const QString file = ui_.FilesListGrid->CurrentFile();
    if (file.isEmpty() || showForm_ == nullptr || Working()) {
        return;
    }
    showForm_->FileName = file;
    // The viewer gets the files as the grid shows them, with the current row as its index. That is
    // why its CurrentFile() can be used as a grid row afterwards; a negative value leaves the
    // selection as it is.
    showForm_->SetFiles(ui_.FilesListGrid->ShownFiles(), static_cast<qsizetype>(ui_.FilesListGrid->CurrentRow()));
    if (!viewerGeometry_.isEmpty()) {
        showForm_->restoreGeometry(viewerGeometry_);
    }
    showForm_->ShowModal();
    // Taken before ReleaseWindow and kept in the form, because CollectSettings saves it from here
    // and the next viewing starts with it.
    viewerGeometry_ = showForm_->saveGeometry();
    showForm_->ReleaseWindow();
    // The row of the file last on show, after stepping through the list.
    if (showForm_->CurrentFile() >= 0) {
        ui_.FilesListGrid->SelectOnlyRow(static_cast<std::size_t>(showForm_->CurrentFile()));
    }
}

void TMainForm::FilesListGridDblClick() {
    if (Working()) {
        return;
    }
    // Goes by the current file, not by the place clicked: without one, as in an empty list, a
    // double click adds files; otherwise it opens the viewer.
    if (ui_.FilesListGrid->CurrentFile().isEmpty()) {
        AddButtonClick();
        return;
    }
    ShowButtonClick();
}

void TMainForm::StartButtonClick() {
    // The question about encodings comes only when the current list has entries. With none,
    // Convert() decides, and its NoEntries becomes the warning below.
    if (session_->Working() || (session_->CurrentList()->rowCount() > 0 && !MayConvert())) {
        return;
    }
    if (session_->Convert() == Session::Start::NoEntries) {
        ShowWarning(QStringLiteral("Keine Einträge gewählt."));
    }
}

// Once for all files that a chosen encoding gets wrong: converting them
// writes wrong characters.
bool TMainForm::MayConvert() {
    const std::size_t wrong = FilesProvingUtf8(session_->Files()->List().Rows());
    return wrong == 0 || ConfirmContradictedEncodings(this, wrong);
}

void TMainForm::ShowConverted(const ConversionOutcome& outcome) {
    // Kept before any box opens: a box runs its own event loop, in which the recount after the
    // conversion may already report, and ShowRecounted then puts this line back.
    keptStatus_ = ConversionStatusText(outcome);
    ui_.StatusLabel->setText(keptStatus_);
    if (!outcome.notConverted.empty()) {
        TApplication::ShowErrorText(NotConvertedText(outcome));
    }
    if (!outcome.sendsNonAscii.empty()) {
        ShowWarning(SendsNonAsciiText(outcome.sendsNonAscii));
    }
}

void TMainForm::UndoButtonClick() { session_->Undo(); }

void TMainForm::ShowUndone(const UndoOutcome& outcome) {
    const UndoSummary& summary = outcome.summary;
    // Kept for the recount that follows, as after a conversion. StayOpen comes before the message,
    // since the quit check ShowIdle has put off may run as soon as events are handled again.
    keptStatus_ = UndoStatusText(summary);
    ui_.StatusLabel->setText(keptStatus_);
    if (!outcome.notRestored.empty()) {
        // They stay in the record: the user may try again once there is
        // room, so the program stays open though leaving was asked for.
        leaving_.StayOpen();
        TApplication::ShowErrorText(NotRestoredText(outcome.notRestored));
    }
    if (!summary.leftAlone.empty()) {
        ShowWarning(LeftAloneText(summary.leftAlone));
    }
}

// Serves both the start and the return to the defaults, so it must set everything CollectSettings
// gathers; a field left out would keep its old value after a reset.
void TMainForm::ApplySettings(const StoredSettings& stored) {
    session_->CurrentList()->Replace(stored.entries);
    ui_.DefaultSetBox->setCurrentIndex(stored.entrySet);
    // One recount for all options, not one for each box.
    ui_.ShowOptions(stored.options);
    lastFolder_ = stored.lastFolder;
    leaving_.SetAskBeforeLosingUndo(stored.askBeforeLosingUndo);
    // restoreGeometry() returns false for data it cannot use, so a damaged entry ends in the
    // first-start size just as a missing one does.
    if (stored.windowGeometry.isEmpty() || !restoreGeometry(stored.windowGeometry)) {
        resize(FirstStartSize(*this));
    }
    ui_.FilesListGrid->RestoreColumns(stored.columns);
    viewerGeometry_ = stored.viewerGeometry;
    recentFolders_ = stored.recentFolders;
    ShowRecentFolders();
    // Done once entries and boxes stand, so that the session gets the options in one piece.
    session_->SetOptions(ui_.Options());
    ui_.ShowRiskyOptions();
}

// The counterpart of ApplySettings: a new setting needs a line in both. The viewer's geometry is
// the one noted when it was last closed, not asked of the viewer.
StoredSettings TMainForm::CollectSettings() const {
    StoredSettings stored;
    stored.entries = session_->CurrentList()->List().Entries();
    stored.entrySet = ui_.DefaultSetBox->currentIndex();
    stored.options = ui_.Options();
    stored.lastFolder = lastFolder_;
    stored.recentFolders = recentFolders_;
    stored.windowGeometry = saveGeometry();
    stored.columns = ui_.FilesListGrid->SaveColumns();
    stored.viewerGeometry = viewerGeometry_;
    stored.askBeforeLosingUndo = leaving_.AskBeforeLosingUndo();
    return stored;
}

void TMainForm::RememberSettings() {
    // Written as they change, so that a crash or a session logout keeps them.
    if (!settings_) {
        return;
    }
    // SaveSettings answers with the text of the problem, empty on success. The store is dropped
    // before the warning opens, so a call that arrives while the box is up returns early and does
    // not warn again.
    if (const QString problem = SaveSettings(*settings_, CollectSettings()); !problem.isEmpty()) {
        // Said once: nothing is written any more.
        settings_.reset();
        ShowWarning(problem);
    }
}

void TMainForm::RestoreDefaultsButtonClick() {
    // Working() is tested first, so the question does not come up while work runs.
    if (Working() || !ConfirmRestoreDefaults(this)) {
        return;
    }
    ApplySettings(FirstStartSettings());
    RememberSettings();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The exit button, the shortcut and the quitting after work all call close() and so end here.
    // The settings are saved after the answer, so that a changed wish about being asked, which
    // leaving_ holds, is written too.
    if (!leaving_.MayLeave()) {
        event->ignore();
        return;
    }
    RememberSettings();
    QWidget::closeEvent(event);
}

bool TMainForm::AcceptDrag(QDropEvent* event) { return ui::AcceptDrag(event, Working()); }

void TMainForm::dragEnterEvent(QDragEnterEvent* event) { AcceptDrag(event); }

void TMainForm::dropEvent(QDropEvent* event) {
    // Asked again at the drop, because work may have begun since the drag entered the window.
    if (AcceptDrag(event)) {
        AddPaths(DroppedPaths(event->mimeData()));
    }
}

void TMainForm::ExitButtonClick() { close(); }

void TMainForm::AboutButtonClick() {
    if (aboutBox_ != nullptr) {
        aboutBox_->exec();
    }
}

}  // namespace veradiroz::ui
