#include "MainUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "About.h"
#include "Application.h"
#include "BackgroundRun.h"
#include "FilesListGrid.h"
#include "ShowUnit.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/file_error.h"
#include "veradiroz/file_list.h"
#include "veradiroz/files.h"

namespace veradiroz::ui {

namespace {

const QString kInitialFolder = QStringLiteral("C:\\Homepage\\dedivozo");

QPushButton* MakeButton(const QString& caption, const QString& hint, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setToolTip(hint);
    return button;
}

// A caption whose accelerator is underlined but bound to no control: QLabel
// shows "&" literally unless it has a buddy.
QLabel* MakeUnboundLabel(const QString& caption, QWidget* parent) {
    const qsizetype amp = caption.indexOf(u'&');
    QString html = caption.left(amp).toHtmlEscaped() + QStringLiteral("<u>") + caption.mid(amp + 1, 1).toHtmlEscaped() +
                   QStringLiteral("</u>") + caption.mid(amp + 2).toHtmlEscaped();
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

QLabel* MakeBoundLabel(const QString& caption, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

// The transfer buttons are square and small, but never clip their caption.
void MakeTransferButtonSize(QPushButton* button) {
    const QFontMetrics metrics = button->fontMetrics();
    const int side = std::max({25, metrics.horizontalAdvance(QStringLiteral(">>")) + 12, metrics.height() + 10});
    button->setFixedSize(side, side);
}

std::vector<std::size_t> SelectedRows(const QListWidget* list) {
    std::vector<std::size_t> rows;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected()) {
            rows.push_back(static_cast<std::size_t>(row));
        }
    }
    return rows;
}

// So many failures are shown one by one in the error box; the rest are counted.
constexpr std::size_t kFailuresShown = 10;

std::optional<QStringList> RunOpenDialog(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent);
    TMainForm::ConfigureOpenDialog(dialog, startFolder);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.selectedFiles();
}

std::optional<QString> RunFolderDialog(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(QFileInfo(startFolder).isDir() ? startFolder : QDir::currentPath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

std::vector<std::string> FileSystemNames(const QStringList& paths) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        names.push_back(QFile::encodeName(path).toStdString());
    }
    return names;
}

QString ShownPath(const std::string& path) { return QFile::decodeName(path.c_str()); }

// A message with the period rule, and its file on a line of its own.
QString MessageAndPath(const std::string& message, const std::string& path) {
    QString text = QString::fromStdString(ErrorBoxText(message));
    if (!path.empty()) {
        text += u'\n' + ShownPath(path);
    }
    return text;
}

}  // namespace

void ShowFileFailures(std::span<const FileFailure> failures) {
    if (failures.empty()) {
        return;
    }
    QStringList blocks;
    for (std::size_t i = 0; i < failures.size() && i < kFailuresShown; ++i) {
        blocks << MessageAndPath(failures[i].message, failures[i].path);
    }
    if (failures.size() > kFailuresShown) {
        blocks << QStringLiteral("und %1 weitere").arg(failures.size() - kFailuresShown);
    }
    TApplication::ShowErrorText(blocks.join(QStringLiteral("\n\n")));
}

void ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warnung"), text, QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Without a parent the box is centred on the screen.
    box.exec();
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), runner_(new TBackgroundRun(this)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Dedivozo Veradiroz 1.0"));
    SetFileChooser(nullptr);
    SetFolderChooser(nullptr);

    StartButton = MakeButton(QStringLiteral("&Start !"), QStringLiteral("Alles ersetzen"), this);
    UndoButton = MakeButton(QStringLiteral("&R\u00FCckg\u00E4ngig"),
                            QStringLiteral("Setzt die Dateien der letzten Umwandlung zur\u00FCck"), this);
    UndoButton->setEnabled(false);
    ExitButton = MakeButton(QStringLiteral("S&chlie\u00DFen"), QStringLiteral("Beendet das Programm"), this);
    AboutButton = MakeButton(QStringLiteral("&About"), QStringLiteral("Zeigt die About-Box an"), this);

    PageControl = new QTabWidget(this);
    PageControl->addTab(CreateReplacePage(), QStringLiteral("Ersetzen"));
    PageControl->addTab(CreateFilesPage(), QStringLiteral("Dateien"));
    PageControl->addTab(CreateOptionsPage(), QStringLiteral("Optionen"));
    PageControl->setCurrentIndex(1);
    // Clicking a tab takes the focus to the tabs, so that no list on the
    // page that opens gets it and switches the transfer buttons unasked.
    PageControl->tabBar()->setFocusPolicy(Qt::StrongFocus);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartButton);
    buttons->addWidget(UndoButton);
    buttons->addStretch();
    buttons->addWidget(AboutButton);
    buttons->addStretch();
    buttons->addWidget(ExitButton);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    StatusLabel = new QLabel(StatusBar);
    StatusBar->addWidget(StatusLabel, 1);
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setFormat(QStringLiteral("%v von %m Dateien"));
    ProgressBar->setMinimumWidth(
        ProgressBar->fontMetrics().horizontalAdvance(QStringLiteral("00000 von 00000 Dateien")) + 16);
    ProgressBar->hide();
    StatusBar->addPermanentWidget(ProgressBar);
    CancelButton =
        MakeButton(QStringLiteral("Abbrechen"), QStringLiteral("H\u00E4lt nach der laufenden Datei an"), StatusBar);
    CancelButton->hide();
    StatusBar->addPermanentWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar);

    for (QWidget* watched : {static_cast<QWidget*>(DefaultListBox), static_cast<QWidget*>(TransformListBox),
                             static_cast<QWidget*>(FromEdit), static_cast<QWidget*>(ToEdit)}) {
        watched->installEventFilter(this);
    }
    // The grid's double click counts anywhere in it, also below the rows;
    // files dropped on it are added like those dropped on the window.
    FilesListGrid->viewport()->installEventFilter(this);
    FilesListGrid->viewport()->setAcceptDrops(true);
    setAcceptDrops(true);

    connect(runner_, &TBackgroundRun::Progressed, this, &TMainForm::ShowProgress);
    connect(runner_, &TBackgroundRun::Finished, this, &TMainForm::WorkEnded);
    connect(CancelButton, &QPushButton::clicked, this, &TMainForm::CancelWork);
    ConnectHandler(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, &TMainForm::UndoButtonClick);

    ConnectHandler(StartButton, &QPushButton::clicked, this, &TMainForm::StartButtonClick);
    ConnectHandler(ExitButton, &QPushButton::clicked, this, &TMainForm::ExitButtonClick);
    ConnectHandler(AboutButton, &QPushButton::clicked, this, &TMainForm::AboutButtonClick);
    ConnectHandler(HandleOneButton, &QPushButton::clicked, this, &TMainForm::HandleOneButtonClick);
    ConnectHandler(HandleAllButton, &QPushButton::clicked, this, &TMainForm::HandleAllButtonClick);
    ConnectHandler(AddButton, &QPushButton::clicked, this, &TMainForm::AddButtonClick);
    ConnectHandler(DelButton, &QPushButton::clicked, this, &TMainForm::DelButtonClick);
    ConnectHandler(ShowButton, &QPushButton::clicked, this, &TMainForm::ShowButtonClick);
    ConnectHandler(AddFolderButton, &QPushButton::clicked, this, &TMainForm::AddFolderButtonClick);
    ConnectHandler(UndoButton, &QPushButton::clicked, this, &TMainForm::UndoButtonClick);
    ConnectHandler(ToEdit, &QLineEdit::returnPressed, this, &TMainForm::ToEditReturnPressed);
    ConnectHandler(NoCommentsCheck, &QCheckBox::toggled, this, &TMainForm::NoCommentsCheckClick);
    ConnectHandler(EncodingBox, &QComboBox::currentIndexChanged, this, &TMainForm::EncodingBoxChange);
    for (QCheckBox* option : {CrLfCheck, NoScriptsCheck, KeepAttributesCheck}) {
        ConnectHandler(option, &QCheckBox::toggled, this, &TMainForm::RulesChanged);
    }

    SetTabOrder();
    NameControls();

    move(217, 131);
    resize(QSize(344, 340).expandedTo(minimumSizeHint()));
}

TMainForm::~TMainForm() {
    // The work may not outlive what it reports to.
    runner_->Stop();
}

QWidget* TMainForm::CreateReplacePage() {
    auto* page = new QWidget;

    DefaultListBox = new QListWidget(page);
    DefaultListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DefaultListBox->setToolTip(QStringLiteral("Standard-Ersetzungen"));
    DefaultLabel = MakeUnboundLabel(QStringLiteral("S&tandard:"), page);

    DefaultSetBox = new QComboBox(page);
    DefaultSetBox->addItem(QStringLiteral("Umlaute und \u00DF"), static_cast<int>(EntrySet::Defaults));
    DefaultSetBox->addItem(QStringLiteral("Alle Sonderzeichen (benannt)"), static_cast<int>(EntrySet::AllNamed));
    DefaultSetBox->addItem(QStringLiteral("Alle Sonderzeichen (numerisch)"), static_cast<int>(EntrySet::AllNumeric));
    DefaultSetBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ConnectHandler(DefaultSetBox, &QComboBox::currentIndexChanged, this, &TMainForm::DefaultSetBoxChange);
    DefaultSetBoxChange();

    TransformListBox = new QListWidget(page);
    TransformListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TransformListBox->setToolTip(QStringLiteral("Aktuell gew\u00E4hlte Ersetzungen"));
    TransformLabel = MakeUnboundLabel(QStringLiteral("&Ersetzen:"), page);

    HandleOneButton = new QPushButton(page);
    HandleAllButton = new QPushButton(page);
    SetButton(HandleOneButton, QStringLiteral("+"), QString());
    SetButton(HandleAllButton, QStringLiteral(">>"), QStringLiteral("Alle Standard-Eintr\u00E4ge hinzuf\u00FCgen"));
    MakeTransferButtonSize(HandleOneButton);
    MakeTransferButtonSize(HandleAllButton);

    GroupBox1 = new QGroupBox(QStringLiteral("Selbstdefiniert"), page);
    FromEdit = new QLineEdit(GroupBox1);
    FromEdit->setToolTip(QStringLiteral("Eigenen Eintrag definieren"));
    ToEdit = new QLineEdit(GroupBox1);
    ToEdit->setToolTip(QStringLiteral("Eigenen Eintrag definieren"));
    FromLabel = MakeBoundLabel(QStringLiteral("&Von:"), FromEdit, GroupBox1);
    ToLabel = MakeBoundLabel(QStringLiteral("&Nach:"), ToEdit, GroupBox1);
    auto* group = new QFormLayout(GroupBox1);
    group->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    group->addRow(FromLabel, FromEdit);
    group->addRow(ToLabel, ToEdit);

    auto* transfer = new QVBoxLayout;
    transfer->addStretch();
    transfer->addWidget(HandleOneButton);
    transfer->addSpacing(8);
    transfer->addWidget(HandleAllButton);
    transfer->addStretch();

    // The set's captions are wider than the default list: the choice and
    // its label head the page rather than the list's column alone.
    auto* set = new QHBoxLayout;
    set->addWidget(DefaultLabel);
    set->addWidget(DefaultSetBox);
    set->addStretch();

    auto* current = new QVBoxLayout;
    current->addWidget(GroupBox1);
    current->addWidget(TransformLabel);
    current->addWidget(TransformListBox, 1);

    // Defaults on the left, the current list on the right under the own
    // entry, the transfer buttons between the two lists.
    auto* lists = new QHBoxLayout;
    lists->addWidget(DefaultListBox, 1);
    lists->addLayout(transfer);
    lists->addLayout(current, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(set);
    layout->addLayout(lists, 1);
    return page;
}

QWidget* TMainForm::CreateFilesPage() {
    auto* page = new QWidget;

    FilesListGrid = new TFilesListGrid(page);
    FilesListGrid->setToolTip(QStringLiteral("Liste der gew\u00E4hlten Dateien"));
    FilesLabel = MakeUnboundLabel(QStringLiteral("&Dateien:"), page);

    AddButton = MakeButton(QStringLiteral("&Hinzuf\u00FCgen..."), QStringLiteral("Datei hinzuf\u00FCgen"), page);
    AddFolderButton = MakeButton(QStringLiteral("&Ordner hinzuf\u00FCgen..."),
                                 QStringLiteral("Alle HTML-Dateien eines Ordners hinzuf\u00FCgen"), page);
    DelButton = MakeButton(QStringLiteral("&Entfernen"), QStringLiteral("Datei aus Liste entfernen"), page);
    ShowButton = MakeButton(QStringLiteral("A&nzeigen"), QStringLiteral("Datei anzeigen"), page);

    // Two rows keep the page as narrow as the window was designed.
    auto* buttons = new QGridLayout;
    buttons->addWidget(AddButton, 0, 0);
    buttons->addWidget(AddFolderButton, 1, 0);
    buttons->setColumnStretch(1, 1);
    buttons->addWidget(DelButton, 0, 2);
    buttons->addWidget(ShowButton, 1, 2);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(FilesLabel);
    layout->addWidget(FilesListGrid, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget* TMainForm::CreateOptionsPage() {
    auto* page = new QWidget;
    NoCommentsCheck = new QCheckBox(QStringLiteral("&Kommentare ignorieren"), page);
    NoCommentsCheck->setToolTip(QStringLiteral("Ignoriert Kommentare"));
    NoCommentsCheck->setChecked(true);

    CrLfCheck = new QCheckBox(QStringLiteral("Zeilenenden als CR &LF schreiben"), page);
    CrLfCheck->setToolTip(QStringLiteral("Schreibt jede Zeile mit CR LF statt mit ihrem eigenen Zeilenende"));
    NoScriptsCheck = new QCheckBox(QStringLiteral("Skripte und Stile i&gnorieren"), page);
    NoScriptsCheck->setToolTip(QStringLiteral("Ersetzt nichts in <script>, <style> und \u00E4hnlichen Elementen"));
    NoScriptsCheck->setChecked(true);
    KeepAttributesCheck = new QCheckBox(QStringLiteral("In Attribut&werten nur gleichbedeutend ersetzen"), page);
    KeepAttributesCheck->setToolTip(
        QStringLiteral("Ersetzt in Attributwerten nur, was dasselbe bedeutet (\u00E4 \u2192 &auml;), "
                       "nicht (c) \u2192 &copy;: onclick=\"f(c)\" bleibt lauff\u00E4hig"));
    KeepAttributesCheck->setChecked(true);

    EncodingLabel = new QLabel(QStringLiteral("Kod&ierung der Dateien:"), page);
    EncodingBox = new QComboBox(page);
    // In the order of EncodingChoice.
    EncodingBox->addItems({QStringLiteral("Automatisch erkennen"), QStringLiteral("Windows-1252"),
                           QStringLiteral("ISO-8859-15"), QStringLiteral("UTF-8")});
    EncodingBox->setToolTip(QStringLiteral("Wie die Zeichen der Dateien gelesen werden"));
    EncodingLabel->setBuddy(EncodingBox);
    auto* encoding = new QHBoxLayout;
    encoding->addWidget(EncodingLabel);
    encoding->addWidget(EncodingBox);
    encoding->addStretch();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NoCommentsCheck);
    layout->addWidget(NoScriptsCheck);
    layout->addWidget(KeepAttributesCheck);
    layout->addWidget(CrLfCheck);
    layout->addLayout(encoding);
    layout->addStretch();
    return page;
}

void TMainForm::SetTabOrder() {
    // Within the window, then within the page shown; hidden pages are
    // passed over.
    const std::vector<QWidget*> order = {
        StartButton,    ExitButton,      PageControl,   TransformListBox, HandleOneButton, DefaultSetBox,
        DefaultListBox, HandleAllButton, FromEdit,      ToEdit,           AddButton,       AddFolderButton,
        DelButton,      ShowButton,      FilesListGrid, NoCommentsCheck,  NoScriptsCheck,  KeepAttributesCheck,
        CrLfCheck,      EncodingBox,     AboutButton,   UndoButton,       CancelButton,
    };
    for (std::size_t i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void TMainForm::NameControls() {
    // Tests and tools find the controls by these names.
    const std::pair<QWidget*, const char*> named[] = {
        {StartButton, "StartButton"},
        {ExitButton, "ExitButton"},
        {PageControl, "PageControl"},
        {AboutButton, "AboutButton"},
        {TransformLabel, "TransformLabel"},
        {TransformListBox, "TransformListBox"},
        {HandleOneButton, "HandleOneButton"},
        {DefaultLabel, "DefaultLabel"},
        {DefaultSetBox, "DefaultSetBox"},
        {DefaultListBox, "DefaultListBox"},
        {HandleAllButton, "HandleAllButton"},
        {GroupBox1, "GroupBox1"},
        {FromLabel, "FromLabel"},
        {FromEdit, "FromEdit"},
        {ToLabel, "ToLabel"},
        {ToEdit, "ToEdit"},
        {FilesLabel, "FilesLabel"},
        {FilesListGrid, "FilesListGrid"},
        {AddButton, "AddButton"},
        {DelButton, "DelButton"},
        {ShowButton, "ShowButton"},
        {NoCommentsCheck, "NoCommentsCheck"},
        {CrLfCheck, "CrLfCheck"},
        {NoScriptsCheck, "NoScriptsCheck"},
        {KeepAttributesCheck, "KeepAttributesCheck"},
        {EncodingLabel, "EncodingLabel"},
        {EncodingBox, "EncodingBox"},
        {AddFolderButton, "AddFolderButton"},
        {UndoButton, "UndoButton"},
        {StatusBar, "StatusBar"},
        {StatusLabel, "StatusLabel"},
        {ProgressBar, "ProgressBar"},
        {CancelButton, "CancelButton"},
    };
    for (const auto& [control, name] : named) {
        control->setObjectName(QLatin1String(name));
    }
}

void TMainForm::SetFileChooser(FileChooser chooser) {
    chooseFiles_ =
        chooser ? std::move(chooser) : [this](QWidget* parent) { return RunOpenDialog(parent, lastFolder_); };
}

void TMainForm::SetFolderChooser(FolderChooser chooser) {
    chooseFolder_ =
        chooser ? std::move(chooser) : [this](QWidget* parent) { return RunFolderDialog(parent, lastFolder_); };
}

void TMainForm::ConfigureOpenDialog(QFileDialog& dialog, const QString& startFolder) {
    // Qt's own dialog: it speaks German with the program and matches the
    // filters in any letter case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QString html = QStringLiteral("HTML-Dateien (*.htm *.html *.shtml *.xhtml)");
    dialog.setNameFilters({html, QStringLiteral("Alle Dateien (*)")});
    dialog.selectNameFilter(html);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (QFileInfo(startFolder).isDir()) {
        dialog.setDirectory(startFolder);
    } else {
        dialog.setDirectory(QFileInfo(kInitialFolder).isDir() ? kInitialFolder : QDir::currentPath());
    }
}

MatchRules TMainForm::CurrentRules() const {
    WalkOptions options;
    options.skipComments = NoCommentsCheck->isChecked();
    options.skipRawText = NoScriptsCheck->isChecked();
    options.keepAttributeMeaning = KeepAttributesCheck->isChecked();
    options.lineEnds = CrLfCheck->isChecked() ? LineEnds::CrLf : LineEnds::Keep;
    return MatchRules(currentList_.Entries(), options, static_cast<EncodingChoice>(EncodingBox->currentIndex()));
}

void TMainForm::SetButton(QPushButton* button, const QString& caption, const QString& hint) {
    button->setText(caption);
    button->setToolTip(hint);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == DefaultListBox) {
            DefaultListBoxEnter();
        } else if (watched == TransformListBox) {
            TransformListBoxEnter();
        } else if (watched == FromEdit || watched == ToEdit) {
            FromEditEnter();
        }
    } else if (watched == FilesListGrid->viewport()) {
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
    return EntriesOf(static_cast<EntrySet>(DefaultSetBox->currentData().toInt()));
}

void TMainForm::DefaultSetBoxChange() {
    DefaultListBox->clear();
    for (const ReplacementEntry& entry : ShownSet()) {
        DefaultListBox->addItem(QString::fromStdString(entry));
    }
}

void TMainForm::DefaultListBoxEnter() {
    handleOneMode_ = TransferMode::DefaultList;
    SetButton(HandleOneButton, QStringLiteral(">"), QStringLiteral("Markierten Standard-Eintrag hinzuf\u00FCgen"));
    handleAllMode_ = TransferMode::DefaultList;
    HandleAllButton->setEnabled(true);
    SetButton(HandleAllButton, QStringLiteral(">>"), QStringLiteral("Alle Standard-Eintr\u00E4ge hinzuf\u00FCgen"));
}

void TMainForm::TransformListBoxEnter() {
    handleOneMode_ = TransferMode::CurrentList;
    SetButton(HandleOneButton, QStringLiteral("-"), QStringLiteral("Eintrag l\u00F6schen"));
    handleAllMode_ = TransferMode::CurrentList;
    HandleAllButton->setEnabled(true);
    SetButton(HandleAllButton, QStringLiteral("- -"), QStringLiteral("Alle Eintr\u00E4ge l\u00F6schen"));
}

void TMainForm::FromEditEnter() {
    handleOneMode_ = TransferMode::OwnEntry;
    SetButton(HandleOneButton, QStringLiteral("+"), QStringLiteral("Eigenen Eintrag hinzuf\u00FCgen"));
    HandleAllButton->setEnabled(false);
}

void TMainForm::HandleOneButtonClick() {
    switch (handleOneMode_) {
    case TransferMode::DefaultList:
        currentList_.AddSelected(ShownSet(), SelectedRows(DefaultListBox));
        break;
    case TransferMode::CurrentList:
        currentList_.DeleteSelected(SelectedRows(TransformListBox));
        break;
    case TransferMode::OwnEntry:
        AddOwnEntry();
        break;
    case TransferMode::None:
        break;
    }
    ShowCurrentList();
    RulesChanged();
}

void TMainForm::HandleAllButtonClick() {
    switch (handleAllMode_) {
    case TransferMode::DefaultList:
        currentList_.AddAll(ShownSet());
        break;
    case TransferMode::CurrentList:
        currentList_.Clear();
        break;
    case TransferMode::None:
    case TransferMode::OwnEntry:
        break;
    }
    ShowCurrentList();
    RulesChanged();
}

void TMainForm::AddOwnEntry() {
    if (FromEdit->text().isEmpty() || ToEdit->text().isEmpty()) {
        return;
    }
    if (currentList_.AddOwn(TypedText(FromEdit), TypedText(ToEdit)) == AddResult::Duplicate) {
        ShowWarning(QStringLiteral("Eintrag bereits vorhanden!"));
    }
}

std::string TMainForm::TypedText(const QLineEdit* edit) {
    // Each file gets the entry in its own encoding; a character the file's
    // encoding lacks is matched nowhere there and written as a reference.
    return edit->text().toStdString();
}

void TMainForm::ShowCurrentList() {
    const std::vector<ReplacementEntry>& entries = currentList_.Entries();
    const int shown = TransformListBox->count();
    bool samePrefix = static_cast<std::size_t>(shown) <= entries.size();
    for (int row = 0; samePrefix && row < shown; ++row) {
        samePrefix =
            TransformListBox->item(row)->text() == QString::fromStdString(entries[static_cast<std::size_t>(row)]);
    }
    // Appending keeps the user's selection; anything else rebuilds the list
    // (only deletions do that, and they remove every selected entry).
    if (!samePrefix) {
        TransformListBox->clear();
    }
    for (std::size_t row = static_cast<std::size_t>(TransformListBox->count()); row < entries.size(); ++row) {
        TransformListBox->addItem(QString::fromStdString(entries[row]));
    }
}

bool TMainForm::Working() const { return runner_->Running(); }

void TMainForm::CancelWork() { runner_->Cancel(); }

void TMainForm::RunWork(const QString& what, std::function<void(TBackgroundRun::Worker&)> work,
                        std::function<void()> finish) {
    notes_ = RunNotes{};
    const bool started = runner_->Start(std::move(work), [this, finish = std::move(finish)] {
        finish();
        if (recountPending_ && !Working()) {
            Recount(false);
        }
    });
    if (!started) {
        return;
    }
    StatusLabel->setText(what);
    ProgressBar->setRange(0, 0);
    ProgressBar->show();
    CancelButton->setEnabled(true);
    CancelButton->show();
    SetControlsEnabled(false);
}

void TMainForm::WorkEnded() {
    ProgressBar->hide();
    CancelButton->hide();
    SetControlsEnabled(true);
}

void TMainForm::SetControlsEnabled(bool enabled) {
    // The grid stays usable: looking through it changes nothing.
    for (QWidget* control : {PageControl->widget(0), PageControl->widget(2), static_cast<QWidget*>(AddButton),
                             static_cast<QWidget*>(AddFolderButton), static_cast<QWidget*>(DelButton),
                             static_cast<QWidget*>(ShowButton), static_cast<QWidget*>(StartButton)}) {
        control->setEnabled(enabled);
    }
    UndoButton->setEnabled(enabled && UndoAvailable());
}

void TMainForm::ShowProgress(qulonglong done, qulonglong total) {
    if (total > 0) {
        ProgressBar->setRange(0, static_cast<int>(std::min<qulonglong>(total, INT_MAX)));
        ProgressBar->setValue(static_cast<int>(std::min<qulonglong>(done, INT_MAX)));
    }
    emit WorkProgressed(done, total);
}

void TMainForm::ShowListTotals(bool cancelled) {
    const ListTotals totals = FilesListGrid->List().Totals();
    QString text = QStringLiteral("%1 Dateien, %2 Stellen").arg(totals.files).arg(totals.places);
    if (notes_.skipped > 0) {
        text += QStringLiteral(", %1 doppelte \u00FCbersprungen").arg(notes_.skipped);
    }
    if (cancelled) {
        text += QStringLiteral(", abgebrochen");
    }
    StatusLabel->setText(text);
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
    lastFolder_ = *folder;
    AddPaths({*folder});
}

void TMainForm::AddPaths(const QStringList& paths) {
    if (Working() || paths.isEmpty()) {
        return;
    }
    const std::vector<std::string> listed = FilesListGrid->List().FileNames();
    const std::vector<std::string> chosen = FileSystemNames(paths);
    const MatchRules rules = CurrentRules();
    RunWork(
        QStringLiteral("Suchen..."),
        [this, listed, chosen, rules](TBackgroundRun::Worker& worker) {
            AddPlan plan = PlanAdding(listed, chosen, [&worker] { return !worker.Cancelled(); });
            worker.Post([this, skipped = plan.skipped, failures = plan.failures, stopped = plan.stopped] {
                notes_.skipped = skipped;
                notes_.failures = failures;
                notes_.complete = !stopped;
                StatusLabel->setText(QStringLiteral("Z\u00E4hlen..."));
            });
            CountEach(plan.files, rules, WhenMissing::Fails, [&](std::size_t i, const CountOutcome& outcome) {
                worker.Post([this, path = plan.files[i], outcome] {
                    FilesListGrid->AppendRow(path, outcome);
                    if (!outcome.error.empty()) {
                        notes_.failures.push_back({path, outcome.error});
                    }
                    ++notes_.reached;
                });
                return worker.Progress(i + 1, plan.files.size());
            });
            worker.Post(
                [this, total = plan.files.size()] { notes_.complete = notes_.complete && notes_.reached == total; });
        },
        [this] { FinishAdding(); });
}

void TMainForm::FinishAdding() {
    FilesListGrid->SelectOnlyRow(FilesListGrid->CurrentRow());
    ShowListTotals(!notes_.complete);
    ShowFileFailures(notes_.failures);
}

void TMainForm::RulesChanged() {
    if (Working()) {
        recountPending_ = true;
        return;
    }
    Recount(false);
}

void TMainForm::NoCommentsCheckClick() { RulesChanged(); }

void TMainForm::EncodingBoxChange() { RulesChanged(); }

void TMainForm::Recount(bool afterRun) {
    recountPending_ = false;
    const std::vector<std::string> files = FilesListGrid->List().Files();
    const MatchRules rules = CurrentRules();
    RunWork(
        QStringLiteral("Z\u00E4hlen..."),
        [this, files, rules](TBackgroundRun::Worker& worker) {
            CountEach(files, rules, WhenMissing::CountsZero, [&](std::size_t i, const CountOutcome& outcome) {
                worker.Post([this, i, outcome] {
                    FilesListGrid->SetCounted(i, outcome);
                    ++notes_.reached;
                });
                return worker.Progress(i + 1, files.size());
            });
            worker.Post([this, total = files.size()] { notes_.complete = notes_.reached == total; });
        },
        [this, afterRun] { FinishRecount(afterRun); });
}

void TMainForm::FinishRecount(bool afterRun) {
    // A count left from before would no longer agree with the rules.
    const std::size_t files = FilesListGrid->List().Files().size();
    for (std::size_t row = notes_.reached; row < files; ++row) {
        FilesListGrid->SetCounted(row, CountOutcome{});
    }
    // After a conversion or an undo, their line stays; a failed row shows
    // its message as its tool tip, and their own box has said enough.
    if (afterRun) {
        StatusLabel->setText(keptStatus_);
    } else {
        ShowListTotals(!notes_.complete);
        ShowFileFailures(FilesListGrid->List().Failures());
    }
}

void TMainForm::ToEditReturnPressed() { HandleOneButtonClick(); }

void TMainForm::DelButtonClick() {
    if (!Working()) {
        FilesListGrid->RemoveSelection();
    }
}

void TMainForm::ShowButtonClick() {
    const QString file = FilesListGrid->CurrentFile();
    if (file.isEmpty() || showForm_ == nullptr || Working()) {
        return;
    }
    showForm_->FileName = file;
    showForm_->ShowModal();
}

void TMainForm::FilesListGridDblClick() {
    if (Working()) {
        return;
    }
    if (FilesListGrid->CurrentFile().isEmpty()) {
        AddButtonClick();
        return;
    }
    ShowButtonClick();
}

void TMainForm::StartButtonClick() {
    if (Working()) {
        return;
    }
    // Once for all files that a chosen encoding gets wrong.
    if (const std::size_t wrong = FilesProvingUtf8(FilesListGrid->List().Rows()); wrong > 0) {
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        QString::fromStdString(ContradictedEncodingQuestion(wrong)), QMessageBox::NoButton, this);
        QPushButton* convert = box.addButton(QStringLiteral("Trotzdem umwandeln"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() != convert) {
            return;
        }
    }
    const std::vector<std::string> files = FilesListGrid->List().Files();
    const MatchRules rules = CurrentRules();
    auto undo = std::make_shared<UndoRecord>();
    RunWork(
        QStringLiteral("Umwandeln..."),
        [this, files, rules, undo](TBackgroundRun::Worker& worker) {
            ConvertControl control;
            control.undo = undo.get();
            control.onProgress = [this, &worker](std::size_t done, std::size_t total) {
                worker.Post([this, done] { notes_.reached = done; });
                return worker.Progress(done, total);
            };
            ConvertSummary summary;
            std::optional<FileFailure> stoppedBy;
            try {
                summary = ConvertFiles(files, rules, control);
            } catch (const FileError& error) {
                stoppedBy = FileFailure{error.Path(), error.what()};
            }
            worker.Post([this, summary, stoppedBy] {
                notes_.complete = !summary.cancelled;
                notes_.places = summary.placesReplaced;
                notes_.stoppedBy = stoppedBy;
            });
        },
        [this, total = files.size(), undo] {
            lastRun_ = undo;
            FinishConversion(total);
        });
}

void TMainForm::FinishConversion(std::size_t total) {
    if (notes_.stoppedBy) {
        // The engine's summary is lost with the error; the counts of the
        // files it finished are what it replaced in them.
        notes_.places = 0;
        for (std::size_t row = 0; row < notes_.reached; ++row) {
            notes_.places += FilesListGrid->List().Rows()[row].counted.count.value_or(0);
        }
    }
    keptStatus_ = QStringLiteral("%1 Dateien umgewandelt, %2 Stellen ersetzt").arg(notes_.reached).arg(notes_.places);
    if (!notes_.complete) {
        keptStatus_ += QStringLiteral(", abgebrochen");
    }
    StatusLabel->setText(keptStatus_);
    if (notes_.stoppedBy) {
        TApplication::ShowErrorText(
            MessageAndPath(notes_.stoppedBy->message, notes_.stoppedBy->path) + u'\n' +
            QStringLiteral("Schon umgewandelt: %1 von %2 Dateien.").arg(notes_.reached).arg(total));
    }
    Recount(true);
}

bool TMainForm::UndoAvailable() const { return lastRun_ && !lastRun_->Empty(); }

void TMainForm::UndoButtonClick() {
    if (Working() || !UndoAvailable()) {
        return;
    }
    std::shared_ptr<UndoRecord> record = lastRun_;
    RunWork(
        QStringLiteral("Wiederherstellen..."),
        [this, record](TBackgroundRun::Worker& worker) {
            UndoSummary summary;
            std::optional<FileFailure> stoppedBy;
            try {
                summary = UndoRun(*record);
            } catch (const FileError& error) {
                stoppedBy = FileFailure{error.Path(), error.what()};
            }
            worker.Post([this, summary, stoppedBy] {
                notes_.reached = summary.filesRestored;
                notes_.leftAlone = summary.leftAlone;
                notes_.stoppedBy = stoppedBy;
            });
        },
        [this] { FinishUndo(); });
    // Putting the files back is one step for the engine: it cannot stop half-way.
    CancelButton->setEnabled(false);
}

void TMainForm::FinishUndo() {
    if (notes_.stoppedBy) {
        // The files not reached stay in the record: the user may try again.
        keptStatus_.clear();
        StatusLabel->clear();
        TApplication::ShowErrorText(MessageAndPath(notes_.stoppedBy->message, notes_.stoppedBy->path));
    } else {
        keptStatus_ = QStringLiteral("%1 Dateien wiederhergestellt").arg(notes_.reached);
        if (!notes_.leftAlone.empty()) {
            keptStatus_ += QStringLiteral(", %1 belassen").arg(notes_.leftAlone.size());
        }
        StatusLabel->setText(keptStatus_);
    }
    if (!notes_.leftAlone.empty()) {
        QStringList lines{QStringLiteral("Seit der Umwandlung ge\u00E4ndert und daher belassen:")};
        for (std::size_t i = 0; i < notes_.leftAlone.size() && i < kFailuresShown; ++i) {
            lines << ShownPath(notes_.leftAlone[i]);
        }
        if (notes_.leftAlone.size() > kFailuresShown) {
            lines << QStringLiteral("und %1 weitere").arg(notes_.leftAlone.size() - kFailuresShown);
        }
        ShowWarning(lines.join(u'\n'));
    }
    Recount(true);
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
