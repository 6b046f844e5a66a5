#include "MainUnit.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "About.h"
#include "Application.h"
#include "EntryListModel.h"
#include "FileListModel.h"
#include "FilesListGrid.h"
#include "ShowUnit.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/file_error.h"
#include "veradiroz/file_list.h"
#include "veradiroz/files.h"
#include "veradiroz/version.h"

namespace veradiroz::ui {

namespace {

const QString kInitialFolder = QStringLiteral("C:\\Homepage\\dedivozo");

QPushButton* MakeButton(const QString& caption, const QString& hint, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setToolTip(hint);
    return button;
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

std::vector<std::size_t> SelectedRows(const QAbstractItemView* list) {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    std::sort(rows.begin(), rows.end());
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

QString ShownPath(const std::string& path) { return QFile::decodeName(path.c_str()); }

// A message with the period rule, and its file on a line of its own.
QString MessageAndPath(const std::string& message, const std::string& path) {
    QString text = QString::fromStdString(ErrorBoxText(message));
    if (!path.empty()) {
        text += u'\n' + ShownPath(path);
    }
    return text;
}

// "1 Datei" but "2 Dateien".
QString Counted(std::uint64_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

QString FailureBlocks(std::span<const FileFailure> failures) {
    QStringList blocks;
    for (std::size_t i = 0; i < failures.size() && i < kFailuresShown; ++i) {
        blocks << MessageAndPath(failures[i].message, failures[i].path);
    }
    if (failures.size() > kFailuresShown) {
        blocks << QStringLiteral("und %1 weitere").arg(failures.size() - kFailuresShown);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace

QString ListStatusText(const ListTotals& totals, std::size_t skipped, bool cancelled, std::size_t passedOver) {
    QString text =
        Counted(totals.files, "Datei", "Dateien") + QStringLiteral(", ") + Counted(totals.places, "Stelle", "Stellen");
    if (totals.failed > 0) {
        text += QStringLiteral(", %1 Fehler").arg(totals.failed);
    }
    if (skipped > 0) {
        text += QStringLiteral(", %1 doppelte \u00FCbersprungen").arg(skipped);
    }
    if (passedOver > 0) {
        text += QStringLiteral(", ") + Counted(passedOver, "Verknüpfung", "Verknüpfungen") +
                QStringLiteral(" nicht gefolgt");
    }
    if (cancelled) {
        text += QStringLiteral(", abgebrochen");
    }
    return text;
}

QString ConversionStatusText(const ConversionOutcome& outcome) {
    QString text =
        Counted(outcome.summary.filesWritten, "Datei", "Dateien") + QStringLiteral(" ge\u00E4ndert, ") +
        QStringLiteral("%1 unver\u00E4ndert, %2 Fehler, ").arg(outcome.Unchanged()).arg(outcome.notConverted.size()) +
        Counted(outcome.summary.placesReplaced, "Stelle", "Stellen") + QStringLiteral(" ersetzt");
    if (outcome.summary.cancelled) {
        text += QStringLiteral(", abgebrochen");
    }
    return text;
}

QString UndoStatusText(const UndoSummary& summary) {
    return Counted(summary.filesRestored, "Datei", "Dateien") +
           QStringLiteral(" wiederhergestellt, %1 belassen, %2 Fehler")
               .arg(summary.leftAlone.size())
               .arg(summary.failures.size());
}

void ShowFileFailures(std::span<const FileFailure> failures) {
    if (failures.empty()) {
        return;
    }
    TApplication::ShowErrorText(FailureBlocks(failures));
}

void ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warnung"), text, QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Without a parent the box is centred on the screen.
    box.exec();
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), session_(new Session(this)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Dedivozo Veradiroz " VERADIROZ_VERSION));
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
    FilesListGrid->installEventFilter(this);
    FilesListGrid->viewport()->setAcceptDrops(true);
    setAcceptDrops(true);

    connect(session_, &Session::Busy, this, &TMainForm::ShowBusy);
    connect(session_, &Session::Progressed, this, &TMainForm::ShowProgress);
    connect(session_, &Session::Idle, this, &TMainForm::ShowIdle);
    connect(session_, &Session::Added, this, &TMainForm::ShowAdded);
    connect(session_, &Session::Recounted, this, &TMainForm::ShowRecounted);
    connect(session_, &Session::Converted, this, &TMainForm::ShowConverted);
    connect(session_, &Session::Undone, this, &TMainForm::ShowUndone);
    connect(session_, &Session::Failed, this, &TApplication::ShowErrorMessage);
    connect(CancelButton, &QPushButton::clicked, this, &TMainForm::CancelWork);
    ConnectHandler(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, &TMainForm::UndoButtonClick);
    ConnectHandler(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
                   &TMainForm::RecountButtonClick);
    ConnectHandler(RecountButton, &QPushButton::clicked, this, &TMainForm::RecountButtonClick);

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
    ConnectHandler(RestoreDefaultsButton, &QPushButton::clicked, this, &TMainForm::RestoreDefaultsButtonClick);
    for (QCheckBox* option :
         {CrLfCheck, NoScriptsCheck, KeepAttributesCheck, DecodeEntitiesCheck, RepairMixedCheck, RepairDoubleCheck}) {
        ConnectHandler(option, &QCheckBox::toggled, this, &TMainForm::OptionsChanged);
    }
    ConnectHandler(Utf8JobRadio, &QRadioButton::toggled, this, &TMainForm::JobChanged);

    SetTabOrder();
    NameControls();
    // The first key press starts the program's main act, as it always did.
    StartButton->setFocus();

    SettingsStore store = OpenSettings();
    settings_ = std::move(store.settings);
    const StoredSettings stored = settings_ ? LoadSettings(*settings_) : FirstStartSettings();
    ApplySettings(stored);
    QStringList notices;
    if (!store.problem.isEmpty()) {
        notices << store.problem;
    }
    if (!stored.entriesPassedOver.empty()) {
        notices << QStringLiteral("Gespeicherte Einträge ohne Suchtext oder ohne „-->“ wurden übergangen:");
        for (const ReplacementEntry& entry : stored.entriesPassedOver) {
            notices << QString::fromStdString(entry);
        }
    }
    startNotice_ = notices.join(u'\n');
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

QWidget* TMainForm::CreateReplacePage() {
    auto* page = new QWidget;

    defaultSet_ = new EntrySetModel(this);
    DefaultListBox = new QListView(page);
    DefaultListBox->setModel(defaultSet_);
    DefaultListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DefaultListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DefaultListBox->setToolTip(QStringLiteral("Standard-Ersetzungen"));
    DefaultLabel = MakeBoundLabel(QStringLiteral("S&tandard:"), DefaultListBox, page);

    DefaultSetBox = new QComboBox(page);
    DefaultSetBox->addItem(QStringLiteral("Umlaute und \u00DF"), static_cast<int>(EntrySet::Defaults));
    DefaultSetBox->addItem(QStringLiteral("Alle Sonderzeichen (benannt)"), static_cast<int>(EntrySet::AllNamed));
    DefaultSetBox->addItem(QStringLiteral("Alle Sonderzeichen (numerisch)"), static_cast<int>(EntrySet::AllNumeric));
    DefaultSetBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ConnectHandler(DefaultSetBox, &QComboBox::currentIndexChanged, this, &TMainForm::DefaultSetBoxChange);
    DefaultSetBoxChange();

    TransformListBox = new QListView(page);
    TransformListBox->setModel(session_->CurrentList());
    TransformListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TransformListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TransformListBox->setToolTip(QStringLiteral("Aktuell gew\u00E4hlte Ersetzungen"));
    TransformLabel = MakeBoundLabel(QStringLiteral("&Ersetzen:"), TransformListBox, page);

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
    FilesListGrid->SetFileList(session_->Files());
    FilesListGrid->setToolTip(QStringLiteral("Liste der gew\u00E4hlten Dateien"));
    FilesLabel = MakeBoundLabel(QStringLiteral("&Dateien:"), FilesListGrid, page);

    AddButton = MakeButton(QStringLiteral("&Hinzuf\u00FCgen..."), QStringLiteral("Datei hinzuf\u00FCgen"), page);
    AddFolderButton = MakeButton(QStringLiteral("&Ordner hinzuf\u00FCgen..."),
                                 QStringLiteral("Alle HTML-Dateien eines Ordners hinzuf\u00FCgen"), page);
    DelButton = MakeButton(QStringLiteral("&Entfernen"), QStringLiteral("Datei aus Liste entfernen"), page);
    ShowButton = MakeButton(QStringLiteral("A&nzeigen"), QStringLiteral("Datei anzeigen"), page);
    RecountButton =
        MakeButton(QStringLiteral("Neu &z\u00E4hlen"), QStringLiteral("Z\u00E4hlt alle Dateien neu (F5)"), page);

    // Adding on the left; what works on the rows on the right.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton);
    buttons->addWidget(AddFolderButton);
    buttons->addStretch(1);
    buttons->addWidget(RecountButton);
    buttons->addWidget(DelButton);
    buttons->addWidget(ShowButton);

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
    KeepAttributesCheck = new QCheckBox(QStringLiteral("In Attributwerten nur gleich&bedeutend ersetzen"), page);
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

    JobGroup = new QGroupBox(QStringLiteral("Aufgabe"), page);
    EntitiesJobRadio = new QRadioButton(QStringLiteral("&Entities schreiben"), JobGroup);
    EntitiesJobRadio->setToolTip(QStringLiteral("Ersetzt die Einträge der Liste durch ihre Entities"));
    EntitiesJobRadio->setChecked(true);
    Utf8JobRadio = new QRadioButton(QStringLiteral("Nach &UTF-8 umstellen"), JobGroup);
    Utf8JobRadio->setToolTip(
        QStringLiteral("Schreibt jede Datei in UTF-8, mit einer Deklaration, die UTF-8 sagt; Zeilenenden bleiben"));
    DecodeEntitiesCheck = new QCheckBox(QStringLiteral("Entities in &Zeichen umwandeln"), JobGroup);
    DecodeEntitiesCheck->setToolTip(QStringLiteral("Aus &auml; wird ä; &lt; &gt; &amp; &nbsp; und ähnliche bleiben"));
    RepairMixedCheck = new QCheckBox(QStringLiteral("UTF-8 gemischt mit Windows-1252 &reparieren"), JobGroup);
    RepairMixedCheck->setToolTip(QStringLiteral("Liest jede ungültige Bytefolge als Windows-1252"));
    RepairDoubleCheck = new QCheckBox(QStringLiteral("&Doppelt kodiertes UTF-8 reparieren"), JobGroup);
    RepairDoubleCheck->setToolTip(QStringLiteral("Liest Ã¤ als ä zurück, wo das eindeutig ist"));
    auto* job = new QVBoxLayout(JobGroup);
    job->addWidget(EntitiesJobRadio);
    job->addWidget(Utf8JobRadio);
    for (QCheckBox* option : {DecodeEntitiesCheck, RepairMixedCheck, RepairDoubleCheck}) {
        auto* indented = new QHBoxLayout;
        indented->addSpacing(24);
        indented->addWidget(option);
        job->addLayout(indented);
        option->setEnabled(false);
    }

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(JobGroup);
    layout->addWidget(NoCommentsCheck);
    layout->addWidget(NoScriptsCheck);
    layout->addWidget(KeepAttributesCheck);
    layout->addWidget(CrLfCheck);
    layout->addLayout(encoding);
    layout->addStretch();

    RestoreDefaultsButton =
        MakeButton(QStringLiteral("Standard &wiederherstellen"),
                   QStringLiteral("Eintr\u00E4ge, Optionen, Ordner und Fenster wie beim ersten Start"), page);
    auto* restore = new QHBoxLayout;
    restore->addWidget(RestoreDefaultsButton);
    restore->addStretch();
    layout->addLayout(restore);
    return page;
}

void TMainForm::SetTabOrder() {
    // As the window reads: the tabs, the page shown top to bottom and left
    // to right, then the row of buttons below. Hidden pages are passed over.
    const std::vector<QWidget*> order = {
        PageControl,
        DefaultSetBox,
        DefaultListBox,
        HandleOneButton,
        HandleAllButton,
        FromEdit,
        ToEdit,
        TransformListBox,
        FilesListGrid,
        AddButton,
        AddFolderButton,
        RecountButton,
        DelButton,
        ShowButton,
        EntitiesJobRadio,
        Utf8JobRadio,
        DecodeEntitiesCheck,
        RepairMixedCheck,
        RepairDoubleCheck,
        NoCommentsCheck,
        NoScriptsCheck,
        KeepAttributesCheck,
        CrLfCheck,
        EncodingBox,
        RestoreDefaultsButton,
        StartButton,
        UndoButton,
        AboutButton,
        ExitButton,
        CancelButton,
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
        {JobGroup, "JobGroup"},
        {EntitiesJobRadio, "EntitiesJobRadio"},
        {Utf8JobRadio, "Utf8JobRadio"},
        {DecodeEntitiesCheck, "DecodeEntitiesCheck"},
        {RepairMixedCheck, "RepairMixedCheck"},
        {RepairDoubleCheck, "RepairDoubleCheck"},
        {AddFolderButton, "AddFolderButton"},
        {UndoButton, "UndoButton"},
        {StatusBar, "StatusBar"},
        {StatusLabel, "StatusLabel"},
        {ProgressBar, "ProgressBar"},
        {CancelButton, "CancelButton"},
        {RestoreDefaultsButton, "RestoreDefaultsButton"},
        {RecountButton, "RecountButton"},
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

MatchRules TMainForm::CurrentRules() const { return session_->Rules(); }

std::optional<Utf8Job> TMainForm::CurrentUtf8Job() const {
    if (session_->Options().job != SessionJob::ToUtf8) {
        return std::nullopt;
    }
    return session_->Utf8Rules();
}

SessionOptions TMainForm::ChosenOptions() const {
    SessionOptions options;
    options.walk.skipComments = NoCommentsCheck->isChecked();
    options.walk.skipRawText = NoScriptsCheck->isChecked();
    options.walk.keepAttributeMeaning = KeepAttributesCheck->isChecked();
    options.walk.lineEnds = CrLfCheck->isChecked() ? LineEnds::CrLf : LineEnds::Keep;
    options.encoding = static_cast<EncodingChoice>(EncodingBox->currentIndex());
    options.job = Utf8JobRadio->isChecked() ? SessionJob::ToUtf8 : SessionJob::Entities;
    options.utf8.decodeEntities = DecodeEntitiesCheck->isChecked();
    options.utf8.repairMixed = RepairMixedCheck->isChecked();
    options.utf8.repairDouble = RepairDoubleCheck->isChecked();
    return options;
}

void TMainForm::JobChanged() {
    const bool toUtf8 = Utf8JobRadio->isChecked();
    for (QCheckBox* option : {DecodeEntitiesCheck, RepairMixedCheck, RepairDoubleCheck}) {
        option->setEnabled(toUtf8);
    }
    // The entities' options say nothing about the move.
    for (QCheckBox* option : {NoCommentsCheck, NoScriptsCheck, KeepAttributesCheck, CrLfCheck}) {
        option->setEnabled(!toUtf8);
    }
    OptionsChanged();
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
    } else if (watched == FilesListGrid && event->type() == QEvent::KeyPress) {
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

void TMainForm::DefaultSetBoxChange() { defaultSet_->SetEntries(ShownSet()); }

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
        session_->CurrentList()->AddSelected(ShownSet(), SelectedRows(DefaultListBox));
        break;
    case TransferMode::CurrentList:
        session_->CurrentList()->DeleteSelected(SelectedRows(TransformListBox));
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
    switch (handleAllMode_) {
    case TransferMode::DefaultList:
        session_->CurrentList()->AddAll(ShownSet());
        break;
    case TransferMode::CurrentList:
        session_->CurrentList()->Clear();
        break;
    case TransferMode::None:
    case TransferMode::OwnEntry:
        break;
    }
    session_->RulesChanged();
    RememberSettings();
}

void TMainForm::AddOwnEntry() {
    if (FromEdit->text().isEmpty() || ToEdit->text().isEmpty()) {
        return;
    }
    // The entry is one text cut at its first arrow: an arrow in the search
    // text would move the cut and apply an entry other than the one typed.
    if (FromEdit->text().contains(QString::fromUtf8(kEntryArrow.data(), kEntryArrow.size()))) {
        ShowWarning(
            QStringLiteral("„Von“ darf kein „-->“ enthalten: der Eintrag wird an seinem ersten „-->“ geteilt."));
        return;
    }
    if (session_->CurrentList()->AddOwn(TypedText(FromEdit), TypedText(ToEdit)) == AddResult::Duplicate) {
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
    switch (work) {
    case Session::Work::Searching:
        StatusLabel->setText(QStringLiteral("Suchen..."));
        break;
    case Session::Work::Counting:
        StatusLabel->setText(QStringLiteral("Z\u00E4hlen..."));
        break;
    case Session::Work::Converting:
        StatusLabel->setText(QStringLiteral("Umwandeln..."));
        break;
    case Session::Work::Undoing:
        StatusLabel->setText(QStringLiteral("Wiederherstellen..."));
        break;
    }
    if (!ProgressBar->isHidden()) {
        return;  // the next step of the same work
    }
    ProgressBar->setRange(0, 0);
    ProgressBar->show();
    // Putting the files back is one step for the engine: it cannot stop half-way.
    CancelButton->setEnabled(work != Session::Work::Undoing);
    CancelButton->show();
    SetControlsEnabled(false);
}

void TMainForm::ShowIdle() {
    ProgressBar->hide();
    CancelButton->hide();
    SetControlsEnabled(true);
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
    for (QWidget* control : {PageControl->widget(0), PageControl->widget(2), static_cast<QWidget*>(AddButton),
                             static_cast<QWidget*>(AddFolderButton), static_cast<QWidget*>(DelButton),
                             static_cast<QWidget*>(ShowButton), static_cast<QWidget*>(StartButton)}) {
        control->setEnabled(enabled);
    }
    UndoButton->setEnabled(enabled && session_->UndoAvailable());
}

void TMainForm::ShowProgress(qulonglong done, qulonglong total) {
    if (total > 0) {
        ProgressBar->setRange(0, static_cast<int>(std::min<qulonglong>(total, INT_MAX)));
        ProgressBar->setValue(static_cast<int>(std::min<qulonglong>(done, INT_MAX)));
    }
    emit WorkProgressed(done, total);
}

void TMainForm::ShowListTotals(bool cancelled, std::size_t skipped, std::span<const FileFailure> passedOver) {
    StatusLabel->setText(ListStatusText(session_->Files()->List().Totals(), skipped, cancelled, passedOver.size()));
    // Which links, and why: a box each time a folder with such links is
    // added would only be in the way.
    StatusLabel->setToolTip(passedOver.empty() ? QString() : FailureBlocks(passedOver));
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

void TMainForm::AddPaths(const QStringList& paths) { session_->AddPaths(paths); }

void TMainForm::ShowAdded(const AddOutcome& outcome) {
    FilesListGrid->SelectOnlyRow(FilesListGrid->CurrentRow());
    ShowListTotals(outcome.cancelled, outcome.skipped, outcome.passedOver);
    ShowFileFailures(outcome.failures);
}

void TMainForm::OptionsChanged() {
    session_->SetOptions(ChosenOptions());
    RememberSettings();
}

void TMainForm::NoCommentsCheckClick() { OptionsChanged(); }

void TMainForm::EncodingBoxChange() { OptionsChanged(); }

void TMainForm::ShowRecounted(const RecountOutcome& outcome) {
    // After a conversion or an undo, their line stays. A failed row shows
    // its message as its tool tip; its box came when it was added, and a
    // box at every recount would only repeat it.
    if (outcome.afterRun) {
        StatusLabel->setText(keptStatus_);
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
    const std::size_t current = FilesListGrid->CurrentRow();
    session_->RemoveRows(FilesListGrid->SelectedRows());
    const std::size_t rows = session_->Files()->List().Size();
    if (rows > 0) {
        FilesListGrid->SelectOnlyRow(std::min(current, rows - 1));
    }
    ShowListTotals(false, 0);
}

void TMainForm::ShowButtonClick() {
    const QString file = FilesListGrid->CurrentFile();
    if (file.isEmpty() || showForm_ == nullptr || Working()) {
        return;
    }
    showForm_->FileName = file;
    if (!viewerGeometry_.isEmpty()) {
        showForm_->restoreGeometry(viewerGeometry_);
    }
    showForm_->ShowModal();
    viewerGeometry_ = showForm_->saveGeometry();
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
    if (session_->Working() || (session_->CurrentList()->rowCount() > 0 && !ConfirmContradictedEncodings())) {
        return;
    }
    if (session_->Convert() == Session::Start::NoEntries) {
        ShowWarning(QStringLiteral("Keine Eintr\u00E4ge gew\u00E4hlt."));
    }
}

// Once for all files that a chosen encoding gets wrong: converting them
// writes wrong characters.
bool TMainForm::ConfirmContradictedEncodings() {
    const std::size_t wrong = FilesProvingUtf8(session_->Files()->List().Rows());
    if (wrong == 0) {
        return true;
    }
    QMessageBox box(QMessageBox::Question, windowTitle(), QString::fromStdString(ContradictedEncodingQuestion(wrong)),
                    QMessageBox::NoButton, this);
    QPushButton* convert = box.addButton(QStringLiteral("Trotzdem umwandeln"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == convert;
}

void TMainForm::ShowConverted(const ConversionOutcome& outcome) {
    keptStatus_ = ConversionStatusText(outcome);
    StatusLabel->setText(keptStatus_);
    if (!outcome.sendsNonAscii.empty()) {
        QStringList lines;
        for (std::size_t i = 0; i < outcome.sendsNonAscii.size() && i < kFailuresShown; ++i) {
            lines << QString::fromStdString(SendsNonAsciiMessage(ShownPath(outcome.sendsNonAscii[i]).toStdString()));
        }
        if (outcome.sendsNonAscii.size() > kFailuresShown) {
            lines << QStringLiteral("und %1 weitere").arg(outcome.sendsNonAscii.size() - kFailuresShown);
        }
        ShowWarning(lines.join(u'\n'));
    }
    if (!outcome.notConverted.empty()) {
        const QString head = QStringLiteral("Nicht umgewandelt: %1 von %2.")
                                 .arg(outcome.notConverted.size())
                                 .arg(Counted(outcome.total, "Datei", "Dateien"));
        TApplication::ShowErrorText(head + QStringLiteral("\n\n") + FailureBlocks(outcome.notConverted));
    }
}

void TMainForm::UndoButtonClick() { session_->Undo(); }

void TMainForm::ShowUndone(const UndoOutcome& outcome) {
    const UndoSummary& summary = outcome.summary;
    keptStatus_ = UndoStatusText(summary);
    StatusLabel->setText(keptStatus_);
    if (!outcome.notRestored.empty()) {
        // They stay in the record: the user may try again once there is
        // room, so the program stays open though leaving was asked for.
        quitWhenIdle_ = false;
        TApplication::ShowErrorText(QStringLiteral("Nicht wiederhergestellt: %1.")
                                        .arg(Counted(outcome.notRestored.size(), "Datei", "Dateien")) +
                                    QStringLiteral("\n\n") + FailureBlocks(outcome.notRestored));
    }
    if (!summary.leftAlone.empty()) {
        QStringList lines{QStringLiteral("Seit der Umwandlung ge\u00E4ndert und daher belassen:")};
        for (std::size_t i = 0; i < summary.leftAlone.size() && i < kFailuresShown; ++i) {
            lines << ShownPath(summary.leftAlone[i]);
        }
        if (summary.leftAlone.size() > kFailuresShown) {
            lines << QStringLiteral("und %1 weitere").arg(summary.leftAlone.size() - kFailuresShown);
        }
        ShowWarning(lines.join(u'\n'));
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
    DefaultSetBox->setCurrentIndex(stored.entrySet);
    // One recount for all options, not one for each box.
    const std::initializer_list<QWidget*> options = {
        NoCommentsCheck, NoScriptsCheck,   KeepAttributesCheck, CrLfCheck,        EncodingBox,
        Utf8JobRadio,    EntitiesJobRadio, DecodeEntitiesCheck, RepairMixedCheck, RepairDoubleCheck};
    for (QWidget* option : options) {
        option->blockSignals(true);
    }
    NoCommentsCheck->setChecked(stored.options.walk.skipComments);
    NoScriptsCheck->setChecked(stored.options.walk.skipRawText);
    KeepAttributesCheck->setChecked(stored.options.walk.keepAttributeMeaning);
    CrLfCheck->setChecked(stored.options.walk.lineEnds == LineEnds::CrLf);
    EncodingBox->setCurrentIndex(static_cast<int>(stored.options.encoding));
    (stored.options.job == SessionJob::ToUtf8 ? Utf8JobRadio : EntitiesJobRadio)->setChecked(true);
    DecodeEntitiesCheck->setChecked(stored.options.utf8.decodeEntities);
    RepairMixedCheck->setChecked(stored.options.utf8.repairMixed);
    RepairDoubleCheck->setChecked(stored.options.utf8.repairDouble);
    for (QWidget* option : options) {
        option->blockSignals(false);
    }
    const bool toUtf8 = Utf8JobRadio->isChecked();
    for (QCheckBox* option : {DecodeEntitiesCheck, RepairMixedCheck, RepairDoubleCheck}) {
        option->setEnabled(toUtf8);
    }
    for (QCheckBox* option : {NoCommentsCheck, NoScriptsCheck, KeepAttributesCheck, CrLfCheck}) {
        option->setEnabled(!toUtf8);
    }
    lastFolder_ = stored.lastFolder;
    askBeforeLosingUndo_ = stored.askBeforeLosingUndo;
    if (stored.windowGeometry.isEmpty() || !restoreGeometry(stored.windowGeometry)) {
        resize(FirstStartSize());
    }
    FilesListGrid->RestoreColumns(stored.columns);
    viewerGeometry_ = stored.viewerGeometry;
    session_->SetOptions(ChosenOptions());
}

StoredSettings TMainForm::CollectSettings() const {
    StoredSettings stored;
    stored.entries = session_->CurrentList()->List().Entries();
    stored.entrySet = DefaultSetBox->currentIndex();
    stored.options = ChosenOptions();
    stored.lastFolder = lastFolder_;
    stored.windowGeometry = saveGeometry();
    stored.columns = FilesListGrid->SaveColumns();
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
    if (Working()) {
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
            // Stopping a conversion keeps what it has done: the files
            // converted so far stay so unless put back before leaving.
            const bool converting = busyWith_ == Session::Work::Converting;
            QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle),
                            converting ? QStringLiteral("Die Umwandlung läuft noch. Nach der laufenden Datei anhalten "
                                                        "und das Programm beenden?\n\nDie schon umgewandelten "
                                                        "Dateien bleiben umgewandelt, wenn sie nicht vorher "
                                                        "rückgängig gemacht werden.")
                                       : QStringLiteral("Die Arbeit l\u00E4uft noch. Nach der laufenden Datei "
                                                        "anhalten und das Programm beenden?"),
                            QMessageBox::NoButton, this);
            QPushButton* undo =
                converting ? box.addButton(QStringLiteral("Rückgängig machen und beenden"), QMessageBox::AcceptRole)
                           : nullptr;
            QPushButton* stop = box.addButton(QStringLiteral("Anhalten und beenden"), QMessageBox::AcceptRole);
            QPushButton* goOn = box.addButton(QStringLiteral("Weiterarbeiten"), QMessageBox::RejectRole);
            box.setDefaultButton(goOn);
            box.setEscapeButton(goOn);
            // "Nach der laufenden Datei anhalten" is to hold for the time
            // the user takes to answer, too: the work waits for it.
            session_->Hold(true);
            box.exec();
            const bool undoing = undo != nullptr && box.clickedButton() == undo;
            const bool stopping = box.clickedButton() == stop || undoing;
            if (stopping) {
                quitWhenIdle_ = true;
                undoBeforeQuit_ = undoing;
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
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle),
                    QStringLiteral("Die letzte Umwandlung kann danach nicht mehr r\u00FCckg\u00E4ngig gemacht werden."),
                    QMessageBox::NoButton, this);
    QPushButton* quit = box.addButton(QStringLiteral("Beenden"), QMessageBox::AcceptRole);
    QPushButton* stay = box.addButton(QStringLiteral("Nicht beenden"), QMessageBox::RejectRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.setCheckBox(new QCheckBox(QStringLiteral("Nicht mehr fragen"), &box));
    box.exec();
    if (box.clickedButton() != quit) {
        return false;
    }
    askBeforeLosingUndo_ = !box.checkBox()->isChecked();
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
