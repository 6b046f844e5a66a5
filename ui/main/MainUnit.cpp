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
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/About.h"
#include "app/Application.h"
#include "work/EntryListModel.h"
#include "work/FileListModel.h"
#include "main/Desktop.h"
#include "main/FilesListGrid.h"
#include "main/FileChoosers.h"
#include "main/Questions.h"
#include "main/StatusTexts.h"
#include "viewer/ShowUnit.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/file_error.h"
#include "veradiroz/file_list.h"
#include "veradiroz/files.h"
#include "veradiroz/version.h"

namespace veradiroz::ui {

namespace {

std::vector<std::size_t> SelectedRows(const QAbstractItemView* list) {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), session_(new Session(this)) {
    SetFileChooser(nullptr);
    SetFolderChooser(nullptr);

    ui_.SetupUi(this);
    defaultSet_ = new EntrySetModel(this);
    ui_.DefaultListBox->setModel(defaultSet_);
    ConnectHandler(ui_.DefaultSetBox, &QComboBox::currentIndexChanged, this, &TMainForm::DefaultSetBoxChange);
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
    ConnectHandler(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, &TMainForm::UndoButtonClick);
    ConnectHandler(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
                   &TMainForm::RecountButtonClick);
    ConnectHandler(ui_.RecountButton, &QPushButton::clicked, this, &TMainForm::RecountButtonClick);
    // The desktop's keys: open files, open a folder, quit (asking as the
    // window's close does), the manual.
    ConnectHandler(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, &TMainForm::AddButtonClick);
    ConnectHandler(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this), &QShortcut::activated, this,
                   &TMainForm::AddFolderButtonClick);
    ConnectHandler(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
                   &TMainForm::ExitButtonClick);
    ConnectHandler(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
                   &TMainForm::HelpRequested);
    FileListModel* files = session_->Files();
    connect(files, &FileListModel::rowsInserted, this, &TMainForm::UpdateActions);
    connect(files, &FileListModel::rowsRemoved, this, &TMainForm::UpdateActions);
    connect(files, &FileListModel::modelReset, this, &TMainForm::UpdateActions);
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
    ConnectHandler(ui_.Utf8JobRadio, &QRadioButton::toggled, this, &TMainForm::JobChanged);

    // The first key press starts the program's main act; with no files yet
    // (always so at start) that is adding them.
    ui_.AddButton->setFocus();

    SettingsStore store = OpenSettings();
    settings_ = std::move(store.settings);
    const StoredSettings stored = settings_ ? LoadSettings(*settings_) : FirstStartSettings();
    ApplySettings(stored);
    startNotice_ = StartNoticeText(store.problem, stored.entriesPassedOver);
    UpdateActions();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!startNotice_.isEmpty()) {
        // Over the window, once it stands.
        QTimer::singleShot(0, this, [this, notice = std::exchange(startNotice_, QString())] { ShowWarning(notice); });
    }
}

TMainForm::~TMainForm() {
    // The work may not outlive the window it reports to.
    delete session_;
}

void TMainForm::SetFileChooser(FileChooser chooser) {
    chooseFiles_ = chooser ? std::move(chooser) : [this](QWidget* parent) { return ChooseFiles(parent, lastFolder_); };
}

void TMainForm::SetFolderChooser(FolderChooser chooser) {
    chooseFolder_ =
        chooser ? std::move(chooser) : [this](QWidget* parent) { return ChooseFolder(parent, FolderDialogStart()); };
}

QString TMainForm::FolderDialogStart() const {
    if (recentFolders_.isEmpty()) {
        return lastFolder_;
    }
    const QFileInfo last(recentFolders_.front());
    return last.isRoot() ? last.absoluteFilePath() : last.absolutePath();
}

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

void TMainForm::SetButton(QPushButton* button, const QString& caption, const QString& hint) {
    button->setText(caption);
    button->setToolTip(hint);
    // A screen reader would read ">" or "- -": the hint says what it does.
    button->setAccessibleName(hint);
}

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
    return EntriesOf(static_cast<EntrySet>(ui_.DefaultSetBox->currentData().toInt()));
}

void TMainForm::DefaultSetBoxChange() { defaultSet_->SetEntries(ShownSet()); }

void TMainForm::DefaultListBoxEnter() {
    handleOneMode_ = TransferMode::DefaultList;
    SetButton(ui_.HandleOneButton, QStringLiteral(">"), QStringLiteral("Markierten Standard-Eintrag hinzufügen"));
    handleAllMode_ = TransferMode::DefaultList;
    ui_.HandleAllButton->setEnabled(true);
    SetButton(ui_.HandleAllButton, QStringLiteral(">>"), QStringLiteral("Alle Standard-Einträge hinzufügen"));
}

void TMainForm::TransformListBoxEnter() {
    handleOneMode_ = TransferMode::CurrentList;
    SetButton(ui_.HandleOneButton, QStringLiteral("-"), QStringLiteral("Eintrag löschen"));
    handleAllMode_ = TransferMode::CurrentList;
    ui_.HandleAllButton->setEnabled(true);
    SetButton(ui_.HandleAllButton, QStringLiteral("- -"), QStringLiteral("Alle Einträge löschen"));
}

void TMainForm::FromEditEnter() {
    handleOneMode_ = TransferMode::OwnEntry;
    SetButton(ui_.HandleOneButton, QStringLiteral("+"), QStringLiteral("Eigenen Eintrag hinzufügen"));
    ui_.HandleAllButton->setEnabled(false);
}

void TMainForm::HandleOneButtonClick() {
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
    case TransferMode::None:
    case TransferMode::OwnEntry:
        break;
    }
    session_->RulesChanged();
    RememberSettings();
}

void TMainForm::AddOwnEntry() {
    if (ui_.FromEdit->text().isEmpty() || ui_.ToEdit->text().isEmpty()) {
        return;
    }
    // The entry is one text cut at its first arrow: an arrow in the search
    // text would move the cut and apply an entry other than the one typed.
    if (ui_.FromEdit->text().contains(QString::fromUtf8(kEntryArrow.data(), kEntryArrow.size()))) {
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
    busyWith_ = work;
    if (quitWhenIdle_) {
        session_->Cancel();  // the recount after a stopped run, say
    }
    ui_.StatusLabel->setText(BusyStatusText(work));
    if (!ui_.ProgressBar->isHidden()) {
        return;  // the next step of the same work
    }
    working_ = true;
    workNotice_.Started();
    ui_.ProgressBar->setRange(0, 0);
    ui_.ProgressBar->show();
    // Putting the files back is one step for the engine: it cannot stop half-way.
    ui_.CancelButton->setEnabled(work != Session::Work::Undoing);
    ui_.CancelButton->show();
    SetControlsEnabled(false);
}

void TMainForm::ShowIdle() {
    working_ = false;
    ui_.ProgressBar->hide();
    ui_.CancelButton->hide();
    SetControlsEnabled(true);
    // Once the outcome is shown, which follows at once.
    QTimer::singleShot(0, this, [this] {
        if (!working_) {
            workNotice_.Ended(windowTitle(), ui_.StatusLabel->text());
        }
    });
    if (quitWhenIdle_) {
        // After the outcome is shown and unless more work follows it.
        QTimer::singleShot(0, this, [this] {
            if (!Working() && !UndoBeforeQuitting()) {
                close();
            }
        });
    }
}

void TMainForm::SetControlsEnabled(bool enabled) {
    // The grid stays usable: looking through it changes nothing.
    for (QWidget* control : {ui_.PageControl->widget(0), ui_.PageControl->widget(2),
                             static_cast<QWidget*>(ui_.AddButton), static_cast<QWidget*>(ui_.AddFolderButton),
                             static_cast<QWidget*>(ui_.DelButton), static_cast<QWidget*>(ui_.ShowButton),
                             static_cast<QWidget*>(ui_.StartButton), static_cast<QWidget*>(ui_.RecountButton)}) {
        control->setEnabled(enabled);
    }
    ui_.UndoButton->setEnabled(enabled && session_->UndoAvailable());
    UpdateActions();
}

void TMainForm::UpdateActions() {
    const bool idle = !working_;
    const bool files = session_->Files()->rowCount() > 0;
    for (QWidget* control : {static_cast<QWidget*>(ui_.StartButton), static_cast<QWidget*>(ui_.ShowButton),
                             static_cast<QWidget*>(ui_.DelButton), static_cast<QWidget*>(ui_.RecountButton)}) {
        control->setEnabled(idle && files);
    }
    ui_.RecentFoldersButton->setEnabled(idle && !recentFolders_.isEmpty());
}

void TMainForm::ShowProgress(qulonglong done, qulonglong total) {
    if (total > 0) {
        ui_.ProgressBar->setRange(0, static_cast<int>(std::min<qulonglong>(total, INT_MAX)));
        ui_.ProgressBar->setValue(static_cast<int>(std::min<qulonglong>(done, INT_MAX)));
    }
    emit WorkProgressed(done, total);
}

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
    ShowFolderMenu(ui_.RecentFoldersButton->menu(), recentFolders_,
                   [this](const QString& folder) { TApplication::RunGuarded([this, folder] { AddFolder(folder); }); });
    UpdateActions();
}

void TMainForm::AddPaths(const QStringList& paths) { session_->AddPaths(paths); }

void TMainForm::ShowAdded(const AddOutcome& outcome) {
    ui_.FilesListGrid->SelectOnlyRow(ui_.FilesListGrid->CurrentRow());
    ShowListTotals(outcome.cancelled, outcome.skipped, outcome.passedOver);
    ShowFileFailures(outcome.failures);
}

void TMainForm::OptionsChanged() {
    session_->SetOptions(ui_.Options());
    ShowRiskyOptions();
    RememberSettings();
}

void TMainForm::ShowRiskyOptions() {
    const QString risky = RiskyOptionsText(ui_.Options().walk);
    ui_.RiskyOptionsLabel->setText(risky);
    ui_.RiskyOptionsLabel->setVisible(!risky.isEmpty());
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
        session_->RulesChanged();
    }
}

void TMainForm::DelButtonClick() {
    if (Working()) {
        return;
    }
    // The current row keeps its place; past the end, the last row takes it.
    const std::size_t current = ui_.FilesListGrid->CurrentRow();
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
    showForm_->SetFiles(ui_.FilesListGrid->ShownFiles(), static_cast<qsizetype>(ui_.FilesListGrid->CurrentRow()));
    if (!viewerGeometry_.isEmpty()) {
        showForm_->restoreGeometry(viewerGeometry_);
    }
    showForm_->ShowModal();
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
    if (ui_.FilesListGrid->CurrentFile().isEmpty()) {
        AddButtonClick();
        return;
    }
    ShowButtonClick();
}

void TMainForm::StartButtonClick() {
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
    keptStatus_ = UndoStatusText(summary);
    ui_.StatusLabel->setText(keptStatus_);
    if (!outcome.notRestored.empty()) {
        // They stay in the record: the user may try again once there is
        // room, so the program stays open though leaving was asked for.
        quitWhenIdle_ = false;
        TApplication::ShowErrorText(NotRestoredText(outcome.notRestored));
    }
    if (!summary.leftAlone.empty()) {
        ShowWarning(LeftAloneText(summary.leftAlone));
    }
}

QSize TMainForm::FirstStartSize() const {
    // About twenty rows and full names on a 1280 by 800 screen.
    QSize size(900, 640);
    if (const QScreen* shown = screen()) {
        size = size.boundedTo(shown->availableSize() * 9 / 10);
    }
    return size.expandedTo(minimumSizeHint());
}

void TMainForm::ApplySettings(const StoredSettings& stored) {
    session_->CurrentList()->Replace(stored.entries);
    ui_.DefaultSetBox->setCurrentIndex(stored.entrySet);
    // One recount for all options, not one for each box.
    ui_.ShowOptions(stored.options);
    lastFolder_ = stored.lastFolder;
    askBeforeLosingUndo_ = stored.askBeforeLosingUndo;
    if (stored.windowGeometry.isEmpty() || !restoreGeometry(stored.windowGeometry)) {
        resize(FirstStartSize());
    }
    ui_.FilesListGrid->RestoreColumns(stored.columns);
    viewerGeometry_ = stored.viewerGeometry;
    recentFolders_ = stored.recentFolders;
    ShowRecentFolders();
    session_->SetOptions(ui_.Options());
    ShowRiskyOptions();
}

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
    stored.askBeforeLosingUndo = askBeforeLosingUndo_;
    return stored;
}

void TMainForm::RememberSettings() {
    // Written as they change, so that a crash or a session logout keeps them.
    if (!settings_) {
        return;
    }
    if (const QString problem = SaveSettings(*settings_, CollectSettings()); !problem.isEmpty()) {
        // Said once: nothing is written any more.
        settings_.reset();
        ShowWarning(problem);
    }
}

void TMainForm::RestoreDefaultsButtonClick() {
    if (Working() || !ConfirmRestoreDefaults(this)) {
        return;
    }
    ApplySettings(FirstStartSettings());
    RememberSettings();
}

bool TMainForm::UndoBeforeQuitting() {
    if (!std::exchange(undoBeforeQuit_, false) || !session_->UndoAvailable()) {
        return false;
    }
    session_->Undo();
    return Working();
}

bool TMainForm::MayLeave() {
    if (Working()) {
        if (!quitWhenIdle_) {
            // "Nach der laufenden Datei anhalten" is to hold for the time
            // the user takes to answer, too: the work waits for it.
            session_->Hold(true);
            const StopAnswer answer = AskStopAndQuit(this, busyWith_ == Session::Work::Converting);
            const bool stopping = answer != StopAnswer::GoOn;
            if (stopping) {
                quitWhenIdle_ = true;
                undoBeforeQuit_ = answer == StopAnswer::UndoAndStop;
                session_->Cancel();
            }
            session_->Hold(false);
            if (!stopping) {
                return false;
            }
            if (!Working()) {
                // It ended while the question was open.
                return !UndoBeforeQuitting();
            }
        }
        // The window closes once the work has stopped after its file.
        session_->Cancel();
        return false;
    }
    if (quitWhenIdle_ || !askBeforeLosingUndo_ || !session_->UndoAvailable()) {
        return true;
    }
    const LeaveAnswer answer = AskLeavingLosesUndo(this);
    if (!answer.leave) {
        return false;
    }
    askBeforeLosingUndo_ = answer.askAgain;
    return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!MayLeave()) {
        event->ignore();
        return;
    }
    RememberSettings();
    QWidget::closeEvent(event);
}

QStringList TMainForm::DroppedPaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

bool TMainForm::AcceptDrag(QDropEvent* event) {
    if (Working() || DroppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) { AcceptDrag(event); }

void TMainForm::dropEvent(QDropEvent* event) {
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
