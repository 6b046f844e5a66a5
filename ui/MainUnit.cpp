#include "MainUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "About.h"
#include "Application.h"
#include "Cp1252Text.h"
#include "FilesListGrid.h"
#include "ShowUnit.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/files.h"

namespace veradiroz::ui {

namespace {

const char* const kButtonModeProperty = "ButtonMode";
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
    QString html = caption.left(amp).toHtmlEscaped() + QStringLiteral("<u>") +
                   caption.mid(amp + 1, 1).toHtmlEscaped() + QStringLiteral("</u>") +
                   caption.mid(amp + 2).toHtmlEscaped();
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

std::optional<QStringList> RunOpenDialog(QWidget* parent) {
    QFileDialog dialog(parent);
    TMainForm::ConfigureOpenDialog(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.selectedFiles();
}

QString DescribeCharacter(char32_t codePoint) {
    const QString code = QStringLiteral("U+%1").arg(static_cast<uint>(codePoint), 4, 16, QLatin1Char('0')).toUpper();
    const QString shown = QString::fromUcs4(&codePoint, 1);
    if (!QChar::isPrint(codePoint)) {
        return code;
    }
    return QStringLiteral("\u201E%1\u201C (%2)").arg(shown, code);
}

}  // namespace

void ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warnung"), text, QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Without a parent the box is centred on the screen.
    box.exec();
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), chooseFiles_(RunOpenDialog) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Dedivozo Veradiroz 1.0"));

    StartButton = MakeButton(QStringLiteral("&Start !"), QStringLiteral("Alles ersetzen"), this);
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
    buttons->addStretch();
    buttons->addWidget(AboutButton);
    buttons->addStretch();
    buttons->addWidget(ExitButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);

    for (QWidget* watched : {static_cast<QWidget*>(DefaultListBox), static_cast<QWidget*>(TransformListBox),
                             static_cast<QWidget*>(FromEdit), static_cast<QWidget*>(ToEdit)}) {
        watched->installEventFilter(this);
    }
    // The grid's double click counts anywhere in it, also below the rows.
    FilesListGrid->viewport()->installEventFilter(this);

    ConnectHandler(StartButton, &QPushButton::clicked, this, &TMainForm::StartButtonClick);
    ConnectHandler(ExitButton, &QPushButton::clicked, this, &TMainForm::ExitButtonClick);
    ConnectHandler(AboutButton, &QPushButton::clicked, this, &TMainForm::AboutButtonClick);
    ConnectHandler(HandleOneButton, &QPushButton::clicked, this, &TMainForm::HandleOneButtonClick);
    ConnectHandler(HandleAllButton, &QPushButton::clicked, this, &TMainForm::HandleAllButtonClick);
    ConnectHandler(AddButton, &QPushButton::clicked, this, &TMainForm::AddButtonClick);
    ConnectHandler(DelButton, &QPushButton::clicked, this, &TMainForm::DelButtonClick);
    ConnectHandler(ShowButton, &QPushButton::clicked, this, &TMainForm::ShowButtonClick);

    SetTabOrder();

    move(217, 131);
    resize(QSize(344, 340).expandedTo(minimumSizeHint()));
}

TMainForm::~TMainForm() = default;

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
    SetButton(HandleOneButton, QStringLiteral("+"), QString(), 0);
    SetButton(HandleAllButton, QStringLiteral(">>"), QStringLiteral("Alle Standard-Eintr\u00E4ge hinzuf\u00FCgen"), 1);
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
    DelButton = MakeButton(QStringLiteral("&Entfernen"), QStringLiteral("Datei aus Liste entfernen"), page);
    ShowButton = MakeButton(QStringLiteral("A&nzeigen"), QStringLiteral("Datei anzeigen"), page);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton);
    buttons->addStretch();
    buttons->addWidget(DelButton);
    buttons->addStretch();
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

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NoCommentsCheck);
    layout->addStretch();
    return page;
}

void TMainForm::SetTabOrder() {
    // Within the window, then within the page shown; hidden pages are
    // passed over.
    const std::vector<QWidget*> order = {
        StartButton,  ExitButton, PageControl, TransformListBox, HandleOneButton, DefaultSetBox, DefaultListBox,
        HandleAllButton, FromEdit, ToEdit,  AddButton,        DelButton,       ShowButton,
        FilesListGrid, NoCommentsCheck, AboutButton,
    };
    for (std::size_t i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void TMainForm::SetFileChooser(FileChooser chooser) { chooseFiles_ = std::move(chooser); }

void TMainForm::ConfigureOpenDialog(QFileDialog& dialog) {
    // Qt's own dialog: it speaks German with the program and matches the
    // filters in any letter case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QStringLiteral("HTML-Dateien (*.htm *.html)"), QStringLiteral("Alle Dateiei (*)")});
    dialog.selectNameFilter(QStringLiteral("HTML-Dateien (*.htm *.html)"));
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setDirectory(QFileInfo(kInitialFolder).isDir() ? kInitialFolder : QDir::currentPath());
}

MatchRules TMainForm::CurrentRules() const {
    return MatchRules(currentList_.Entries(), NoCommentsCheck->isChecked());
}

int TMainForm::ButtonMode(const QPushButton* button) { return button->property(kButtonModeProperty).toInt(); }

void TMainForm::SetButton(QPushButton* button, const QString& caption, const QString& hint, int mode) {
    button->setText(caption);
    button->setToolTip(hint);
    button->setProperty(kButtonModeProperty, mode);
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
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == FilesListGrid->viewport()) {
        TApplication::RunGuarded([this] { FilesListGridDblClick(); });
        return true;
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
    SetButton(HandleOneButton, QStringLiteral(">"), QStringLiteral("Markierten Standard-Eintrag hinzuf\u00FCgen"), 1);
    HandleAllButton->setEnabled(true);
    SetButton(HandleAllButton, QStringLiteral(">>"), QStringLiteral("Alle Standard-Eintr\u00E4ge hinzuf\u00FCgen"), 1);
}

void TMainForm::TransformListBoxEnter() {
    SetButton(HandleOneButton, QStringLiteral("-"), QStringLiteral("Eintrag l\u00F6schen"), 2);
    HandleAllButton->setEnabled(true);
    SetButton(HandleAllButton, QStringLiteral("- -"), QStringLiteral("Alle Eintr\u00E4ge l\u00F6schen"), 2);
}

void TMainForm::FromEditEnter() {
    SetButton(HandleOneButton, QStringLiteral("+"), QStringLiteral("Eigenen Eintrag hinzuf\u00FCgen"), 3);
    HandleAllButton->setEnabled(false);
}

void TMainForm::HandleOneButtonClick() {
    switch (ButtonMode(HandleOneButton)) {
    case 1:
        currentList_.AddSelected(ShownSet(), SelectedRows(DefaultListBox));
        break;
    case 2:
        currentList_.DeleteSelected(SelectedRows(TransformListBox));
        break;
    case 3:
        AddOwnEntry();
        break;
    default:
        break;
    }
    ShowCurrentList();
    RecountAll();
}

void TMainForm::HandleAllButtonClick() {
    switch (ButtonMode(HandleAllButton)) {
    case 1:
        currentList_.AddAll(ShownSet());
        break;
    case 2:
        currentList_.Clear();
        break;
    default:
        break;
    }
    ShowCurrentList();
    RecountAll();
}

void TMainForm::AddOwnEntry() {
    if (FromEdit->text().isEmpty() || ToEdit->text().isEmpty()) {
        return;
    }
    const std::optional<std::string> from = TypedBytes(FromEdit);
    if (!from) {
        return;
    }
    const std::optional<std::string> to = TypedBytes(ToEdit);
    if (!to) {
        return;
    }
    if (currentList_.AddOwn(*from, *to) == AddResult::Duplicate) {
        ShowWarning(QStringLiteral("Eintrag bereits vorhanden!"));
    }
}

std::optional<std::string> TMainForm::TypedBytes(const QLineEdit* edit) {
    char32_t bad = 0;
    // Entries are stored as UTF-8; the window still takes only characters
    // that Windows-1252 holds.
    std::optional<std::string> bytes;
    if (ToCp1252(edit->text(), &bad)) {
        bytes = edit->text().toStdString();
    } else {
        // Turning the character into '?' would silently change what the
        // entry replaces.
        ShowWarning(QStringLiteral("Das Zeichen %1 gibt es in Windows-1252 nicht.\n"
                                   "Der Eintrag wurde nicht hinzugef\u00FCgt.")
                        .arg(DescribeCharacter(bad)));
    }
    return bytes;
}

void TMainForm::ShowCurrentList() {
    const std::vector<ReplacementEntry>& entries = currentList_.Entries();
    const int shown = TransformListBox->count();
    bool samePrefix = static_cast<std::size_t>(shown) <= entries.size();
    for (int row = 0; samePrefix && row < shown; ++row) {
        samePrefix = TransformListBox->item(row)->text() == QString::fromStdString(entries[static_cast<std::size_t>(row)]);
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

void TMainForm::RecountAll() { FilesListGrid->RecountAll(CurrentRules()); }

void TMainForm::AddButtonClick() {
    const std::optional<QStringList> files = chooseFiles_(this);
    if (!files) {
        return;
    }
    FilesListGrid->AddFiles(*files, CurrentRules());
}

void TMainForm::DelButtonClick() { FilesListGrid->RemoveSelection(); }

void TMainForm::ShowButtonClick() {
    const QString file = FilesListGrid->CurrentFile();
    if (file.isEmpty() || showForm_ == nullptr) {
        return;
    }
    showForm_->FileName = file;
    showForm_->ShowModal();
}

void TMainForm::FilesListGridDblClick() {
    if (FilesListGrid->CurrentFile().isEmpty()) {
        AddButtonClick();
        return;
    }
    ShowButtonClick();
}

void TMainForm::StartButtonClick() { ConvertFiles(FilesListGrid->FileNames(), CurrentRules()); }

void TMainForm::ExitButtonClick() { close(); }

void TMainForm::AboutButtonClick() {
    if (aboutBox_ != nullptr) {
        aboutBox_->exec();
    }
}

}  // namespace veradiroz::ui
