/*
 * Builds the main window's widgets and translates between them and the session's options. SetupUi
 * runs first and fills the public pointers; the other methods use them unchecked. From then on the
 * boxes and radio buttons are the one place here that holds the options: ShowOptions writes them
 * and Options reads them back. The remaining methods switch captions, enabled states and
 * visibility. Nothing here connects a signal, so the caller has to make the matching call after a
 * change. The widgets belong to Qt's parent tree under the form, and the pointers are valid only
 * as long as it lives.
 */
#include "main/MainFormControls.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QMenu>
#include <QVBoxLayout>

#include <climits>

#include <algorithm>
#include <utility>
#include <vector>

#include "main/FilesListGrid.h"
#include "main/StatusTexts.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/version.h"

namespace veradiroz::ui {

namespace {

// Gives a transfer button a new role: caption, tooltip and spoken name change together, so that
// none of them still describes the previous role.
void SetButton(QPushButton* button, const QString& caption, const QString& hint) {
    button->setText(caption);
    button->setToolTip(hint);
    // A screen reader would read ">" or "- -": the hint says what it does.
    button->setAccessibleName(hint);
}

// Sets no accessible name, unlike SetButton: the captions passed here are words that can be read
// out as they are.
QPushButton* MakeButton(const QString& caption, const QString& hint, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setToolTip(hint);
    return button;
}

// The buddy is what makes the "&" in the caption work: QLabel then turns the letter into a
// shortcut that moves the focus to the buddy. "S&tandard:" takes Alt+T to the default list.
QLabel* MakeBoundLabel(const QString& caption, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

// Rows tall enough for the dots over capitals and the tails below the line
// in every font: some fonts draw "Ö" above the ascent they report.
class EntryRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Raises the height the base class asks for where it is too small, and leaves the width as it
    // is.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QFontMetrics metrics(option.font);
        const QRect ink = metrics.boundingRect(QStringLiteral("ÄÖÜÅÉgjpqy|"));
        // The larger of the drawn height and the font's own height, plus 6 pixels of air. With 19
        // pixels drawn and 17 reported, a row needs 25; a base height of 20 grows to 25, one of 30
        // stays.
        const int needed = std::max(ink.height(), metrics.height()) + 6;
        size.setHeight(std::max(size.height(), needed));
        return size;
    }
};

// The transfer buttons are square and small, but never clip their caption.
void MakeTransferButtonSize(QPushButton* button) {
    const QFontMetrics metrics = button->fontMetrics();
    // The largest of three lengths wins: with ">>" 16 pixels wide and a font 17 high, 25, 28 and
    // 27 give a side of 28. It is measured on ">>" and not on the caption of the moment, so the
    // button keeps its size when its role changes.
    const int side = std::max({25, metrics.horizontalAdvance(QStringLiteral(">>")) + 12, metrics.height() + 10});
    button->setFixedSize(side, side);
}

}  // namespace

// The form must not have a layout yet, as one is installed on it here. The steps depend on each
// other: the pages must exist before the tabs, and every control before the last two calls.
void MainFormControls::SetupUi(QWidget* form) {
    form->setObjectName(QStringLiteral("MainForm"));
    form->setWindowTitle(QStringLiteral("Dedivozo Veradiroz " VERADIROZ_VERSION));

    StartButton = MakeButton(QStringLiteral("&Start !"), QStringLiteral("Alles ersetzen"), form);
    UndoButton = MakeButton(QStringLiteral("&Rückgängig"),
                            QStringLiteral("Setzt die Dateien der letzten Umwandlung zurück"), form);
    // There is nothing to put back at first; EnableWork switches the button on when it is told
    // that an undo is available.
    UndoButton->setEnabled(false);
    ExitButton = MakeButton(QStringLiteral("S&chließen"), QStringLiteral("Beendet das Programm"), form);
    AboutButton = MakeButton(QStringLiteral("&About"), QStringLiteral("Zeigt die About-Box an"), form);

    PageControl = new QTabWidget(form);
    // The order of the three tabs is relied on elsewhere: EnableWork reaches "Ersetzen" as page 0
    // and "Optionen" as page 2, and the window opens on page 1, "Dateien". The pages are created
    // without a parent; addTab hands them to the tab widget.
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

    StatusBar = new QStatusBar(form);
    StatusBar->setSizeGripEnabled(false);
    StatusLabel = new QLabel(StatusBar);
    // The stretch of 1 gives the text the free width and leaves the progress bar and the cancel
    // button at the right end.
    StatusBar->addWidget(StatusLabel, 1);
    ProgressBar = new QProgressBar(StatusBar);
    // Qt puts the current value in place of %v and the maximum in place of %m: step 3 of 12 reads
    // "3 von 12 Dateien".
    ProgressBar->setFormat(QStringLiteral("%v von %m Dateien"));
    // Wide enough for counts of five digits, so that the text is not cut off while the numbers
    // grow; the 16 pixels are room for the frame.
    ProgressBar->setMinimumWidth(
        ProgressBar->fontMetrics().horizontalAdvance(QStringLiteral("00000 von 00000 Dateien")) + 16);
    // Hidden, like the cancel button below, until ShowWorking.
    ProgressBar->hide();
    StatusBar->addPermanentWidget(ProgressBar);
    CancelButton =
        MakeButton(QStringLiteral("Abbrechen"), QStringLiteral("Hält nach der laufenden Datei an"), StatusBar);
    CancelButton->hide();
    StatusBar->addPermanentWidget(CancelButton);

    auto* layout = new QVBoxLayout(form);
    // No margin at the bottom, so that the status bar lies against the window's edge.
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar);

    // These two come last because they use the controls of all three pages, and because Qt can
    // link a tab order only between widgets of the same window, which the pages join through
    // addTab.
    SetTabOrder();
    NameControls();
}

// Reads the boxes afresh on each call. The options of both jobs are filled in, whichever job is
// chosen: a box that is greyed out still reports its check mark.
SessionOptions MainFormControls::Options() const {
    SessionOptions options;
    options.walk.skipComments = NoCommentsCheck->isChecked();
    options.walk.skipRawText = NoScriptsCheck->isChecked();
    options.walk.keepAttributeMeaning = KeepAttributesCheck->isChecked();
    // The box says the opposite of the field: checked means that such entries are not taken
    // literally. ShowOptions turns it round in the same way.
    options.walk.literalEntries = !ProseCheck->isChecked();
    options.walk.lineEnds = CrLfCheck->isChecked() ? LineEnds::CrLf : LineEnds::Keep;
    // The position in the box is the value of the enum: the first entry gives 0, the fourth gives
    // 3. A new encoding has to be added at the same place in both.
    options.encoding = static_cast<EncodingChoice>(EncodingBox->currentIndex());
    options.job = Utf8JobRadio->isChecked() ? SessionJob::ToUtf8 : SessionJob::Entities;
    options.utf8.decodeEntities = DecodeEntitiesCheck->isChecked();
    options.utf8.repairMixed = RepairMixedCheck->isChecked();
    options.utf8.repairDouble = RepairDoubleCheck->isChecked();
    return options;
}

// Changes only whether the boxes can be used, not their check marks, so switching to the other job
// and back loses no setting. The encoding box is left alone and can be set for both jobs.
void MainFormControls::ShowJob() {
    const bool toUtf8 = Utf8JobRadio->isChecked();
    for (QCheckBox* option : {DecodeEntitiesCheck, RepairMixedCheck, RepairDoubleCheck}) {
        option->setEnabled(toUtf8);
    }
    // The entities' options say nothing about the move.
    for (QCheckBox* option : {NoCommentsCheck, NoScriptsCheck, KeepAttributesCheck, ProseCheck, CrLfCheck}) {
        option->setEnabled(!toUtf8);
    }
}

// The blockers last until the method returns, so the caller hears nothing of the change and has to
// act on it itself. That includes the line about risky options, which is not refreshed here.
void MainFormControls::ShowOptions(const SessionOptions& options) {
    const QSignalBlocker blockComments(NoCommentsCheck);
    const QSignalBlocker blockScripts(NoScriptsCheck);
    const QSignalBlocker blockAttributes(KeepAttributesCheck);
    const QSignalBlocker blockProse(ProseCheck);
    const QSignalBlocker blockLineEnds(CrLfCheck);
    const QSignalBlocker blockEncoding(EncodingBox);
    NoCommentsCheck->setChecked(options.walk.skipComments);
    NoScriptsCheck->setChecked(options.walk.skipRawText);
    KeepAttributesCheck->setChecked(options.walk.keepAttributeMeaning);
    ProseCheck->setChecked(!options.walk.literalEntries);
    // Only CrLf sets the check mark; any other value shows as unchecked and is read back by
    // Options as Keep.
    CrLfCheck->setChecked(options.walk.lineEnds == LineEnds::CrLf);
    EncodingBox->setCurrentIndex(static_cast<int>(options.encoding));
    // Both radio buttons are blocked although just one is set below: they exclude each other, so
    // checking one unchecks the other, which would send a signal too. For the same reason the
    // chosen one is checked rather than the other one unchecked.
    const QSignalBlocker blockJob(Utf8JobRadio);
    const QSignalBlocker blockEntitiesJob(EntitiesJobRadio);
    const QSignalBlocker blockDecode(DecodeEntitiesCheck);
    const QSignalBlocker blockMixed(RepairMixedCheck);
    const QSignalBlocker blockDouble(RepairDoubleCheck);
    (options.job == SessionJob::ToUtf8 ? Utf8JobRadio : EntitiesJobRadio)->setChecked(true);
    DecodeEntitiesCheck->setChecked(options.utf8.decodeEntities);
    RepairMixedCheck->setChecked(options.utf8.repairMixed);
    RepairDoubleCheck->setChecked(options.utf8.repairDouble);
    // With the signals blocked, the change of job cannot lead to this call by way of the window,
    // so it is made here.
    ShowJob();
}

// The page is returned without a parent and belongs to the caller until it is added to the tabs.
QWidget* MainFormControls::CreateReplacePage() {
    auto* page = new QWidget;

    DefaultListBox = new QListView(page);
    // Several entries can be selected with Ctrl and Shift, in this list and in the current one;
    // SelectedRows collects them.
    DefaultListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DefaultListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DefaultListBox->setToolTip(QStringLiteral("Standard-Ersetzungen"));
    // A view does not take ownership of its delegate. The list is given as the parent so that the
    // delegate is deleted along with it.
    DefaultListBox->setItemDelegate(new EntryRowDelegate(DefaultListBox));
    DefaultLabel = MakeBoundLabel(QStringLiteral("S&tandard:"), DefaultListBox, page);

    DefaultSetBox = new QComboBox(page);
    // The value of the set goes along as the item's data, so the choice can be read without
    // depending on its position or its caption.
    DefaultSetBox->addItem(QStringLiteral("Umlaute und ß"), static_cast<int>(EntrySet::Defaults));
    DefaultSetBox->addItem(QStringLiteral("Alle Sonderzeichen (benannt)"), static_cast<int>(EntrySet::AllNamed));
    DefaultSetBox->addItem(QStringLiteral("Alle Sonderzeichen (numerisch)"), static_cast<int>(EntrySet::AllNumeric));
    DefaultSetBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    TransformListBox = new QListView(page);
    TransformListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TransformListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TransformListBox->setToolTip(QStringLiteral("Aktuell gewählte Ersetzungen"));
    TransformListBox->setItemDelegate(new EntryRowDelegate(TransformListBox));
    TransformLabel = MakeBoundLabel(QStringLiteral("&Ersetzen:"), TransformListBox, page);

    HandleOneButton = new QPushButton(page);
    HandleAllButton = new QPushButton(page);
    HandleOneButton->setText(QStringLiteral("+"));
    HandleAllButton->setText(QStringLiteral(">>"));
    HandleAllButton->setToolTip(QStringLiteral("Alle Standard-Einträge hinzufügen"));
    // Same text as the tooltip, as SetButton does it later.
    HandleAllButton->setAccessibleName(HandleAllButton->toolTip());
    // Before a list or an edit had the focus, "+" only counts again.
    HandleOneButton->setAccessibleName(QStringLiteral("Neu zählen"));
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
    // Both lists have a stretch of 1 and share the width equally; the column of transfer buttons
    // has none and stays as narrow as its buttons.
    lists->addWidget(DefaultListBox, 1);
    lists->addLayout(transfer);
    lists->addLayout(current, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(set);
    layout->addLayout(lists, 1);
    return page;
}

QWidget* MainFormControls::CreateFilesPage() {
    auto* page = new QWidget;

    FilesListGrid = new TFilesListGrid(page);
    FilesListGrid->setToolTip(QStringLiteral("Liste der gewählten Dateien"));
    FilesLabel = MakeBoundLabel(QStringLiteral("&Dateien:"), FilesListGrid, page);

    AddButton = MakeButton(QStringLiteral("&Hinzufügen..."), QStringLiteral("Datei hinzufügen"), page);
    AddFolderButton = MakeButton(QStringLiteral("&Ordner hinzufügen..."),
                                 QStringLiteral("Alle HTML-Dateien eines Ordners hinzufügen"), page);
    RecentFoldersButton = new QToolButton(page);
    RecentFoldersButton->setArrowType(Qt::DownArrow);
    // The button has no action of its own: a click opens the menu at once.
    RecentFoldersButton->setPopupMode(QToolButton::InstantPopup);
    RecentFoldersButton->setToolTip(QStringLiteral("Zuletzt hinzugefügte Ordner"));
    // The button shows just an arrow, so without this name a screen reader would have no text for
    // it.
    RecentFoldersButton->setAccessibleName(QStringLiteral("Zuletzt hinzugefügte Ordner"));
    // setMenu does not take ownership, so the button is made the menu's parent. The menu starts
    // empty, which is why the button starts disabled; EnableActions switches it on once there are
    // folders.
    RecentFoldersButton->setMenu(new QMenu(RecentFoldersButton));
    RecentFoldersButton->setEnabled(false);
    RiskyOptionsLabel = new QLabel(page);
    RiskyOptionsLabel->setWordWrap(true);
    // Stays hidden, and takes no room in the layout, until ShowRiskyOptions has something to say.
    RiskyOptionsLabel->hide();
    DelButton = MakeButton(QStringLiteral("&Entfernen"), QStringLiteral("Datei aus Liste entfernen"), page);
    ShowButton = MakeButton(QStringLiteral("A&nzeigen"), QStringLiteral("Datei anzeigen"), page);
    RecountButton = MakeButton(QStringLiteral("Neu &zählen"), QStringLiteral("Zählt alle Dateien neu (F5)"), page);

    // Adding on the left; what works on the rows on the right.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton);
    buttons->addWidget(AddFolderButton);
    buttons->addWidget(RecentFoldersButton);
    buttons->addStretch(1);
    buttons->addWidget(RecountButton);
    buttons->addWidget(DelButton);
    buttons->addWidget(ShowButton);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(RiskyOptionsLabel);
    layout->addWidget(FilesLabel);
    layout->addWidget(FilesListGrid, 1);
    layout->addLayout(buttons);
    return page;
}

// The check marks set here are what Options returns until ShowOptions or the user changes them:
// comments, scripts and styles are skipped, and both careful kinds of replacing are on.
QWidget* MainFormControls::CreateOptionsPage() {
    auto* page = new QWidget;
    NoCommentsCheck = new QCheckBox(QStringLiteral("&Kommentare ignorieren"), page);
    NoCommentsCheck->setToolTip(QStringLiteral("Ignoriert Kommentare"));
    NoCommentsCheck->setChecked(true);

    // Left unchecked, so at first each line keeps the ending it has.
    CrLfCheck = new QCheckBox(QStringLiteral("Zeilenenden als CR &LF schreiben"), page);
    CrLfCheck->setToolTip(QStringLiteral("Schreibt jede Zeile mit CR LF statt mit ihrem eigenen Zeilenende"));
    NoScriptsCheck = new QCheckBox(QStringLiteral("Skripte und Stile i&gnorieren"), page);
    NoScriptsCheck->setToolTip(QStringLiteral("Ersetzt nichts in <script>, <style> und ähnlichen Elementen"));
    NoScriptsCheck->setChecked(true);
    KeepAttributesCheck = new QCheckBox(QStringLiteral("In Attributwerten nur gleich&bedeutend ersetzen"), page);
    KeepAttributesCheck->setToolTip(
        QStringLiteral("Ersetzt in Attributwerten nur, was dasselbe bedeutet (ä → &auml;), "
                       "nicht (c) → &copy;: onclick=\"f(c)\" bleibt lauffähig"));
    KeepAttributesCheck->setChecked(true);
    ProseCheck = new QCheckBox(QStringLiteral("(c) und Ähnliches nur im &Fließtext ersetzen"), page);
    ProseCheck->setToolTip(
        QStringLiteral("Ersetzt Einträge wie (c) → &copy; nicht direkt nach einem Buchstaben, einer Ziffer oder "
                       "Klammer (501(c)(3), f(c)) und nicht in Aufzählungen (a), (b), (c)"));
    ProseCheck->setChecked(true);

    EncodingLabel = new QLabel(QStringLiteral("Kod&ierung der Dateien:"), page);
    EncodingBox = new QComboBox(page);
    // In the order of EncodingChoice.
    EncodingBox->addItems({QStringLiteral("Automatisch erkennen"), QStringLiteral("Windows-1252"),
                           QStringLiteral("ISO-8859-15"), QStringLiteral("UTF-8")});
    EncodingBox->setToolTip(QStringLiteral("Wie die Zeichen der Dateien gelesen werden"));
    // The label is made before the box, so the buddy is set here and not by MakeBoundLabel.
    EncodingLabel->setBuddy(EncodingBox);
    auto* encoding = new QHBoxLayout;
    encoding->addWidget(EncodingLabel);
    encoding->addWidget(EncodingBox);
    encoding->addStretch();

    JobGroup = new QGroupBox(QStringLiteral("Aufgabe"), page);
    // The two radio buttons exclude each other because they share JobGroup as their parent; moving
    // one to another parent would let both be checked.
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
    // These three belong to the UTF-8 job: they are indented beneath its radio button and start
    // disabled, to match the entities job checked above. Later changes go through ShowJob.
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
    layout->addWidget(ProseCheck);
    layout->addWidget(CrLfCheck);
    layout->addLayout(encoding);
    layout->addStretch();

    RestoreDefaultsButton =
        MakeButton(QStringLiteral("Standard &wiederherstellen"),
                   QStringLiteral("Einträge, Optionen, Ordner und Fenster wie beim ersten Start"), page);
    auto* restore = new QHBoxLayout;
    restore->addWidget(RestoreDefaultsButton);
    restore->addStretch();
    layout->addLayout(restore);
    return page;
}

// A new control that can take the focus belongs in this list at the place where it is seen;
// otherwise it stays where its creation put it in the chain.
void MainFormControls::SetTabOrder() {
    // As the window reads: the tabs, the page shown top to bottom and left
    // to right, then the row of buttons below. Hidden pages are passed over.
    const std::vector<QWidget*> order = {
        PageControl,      DefaultSetBox,       DefaultListBox,
        HandleOneButton,  HandleAllButton,     FromEdit,
        ToEdit,           TransformListBox,    FilesListGrid,
        AddButton,        AddFolderButton,     RecentFoldersButton,
        RecountButton,    DelButton,           ShowButton,
        EntitiesJobRadio, Utf8JobRadio,        DecodeEntitiesCheck,
        RepairMixedCheck, RepairDoubleCheck,   NoCommentsCheck,
        NoScriptsCheck,   KeepAttributesCheck, ProseCheck,
        CrLfCheck,        EncodingBox,         RestoreDefaultsButton,
        StartButton,      UndoButton,          AboutButton,
        ExitButton,       CancelButton,
    };
    // Links each control to the one before it, hence the start at 1: the first call puts
    // DefaultSetBox after PageControl, and 32 controls make 31 links. The calls have to run from
    // front to back, since each one builds on the link before it.
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

// The names are the same as the members' names. A renamed member needs its string changed too, and
// whatever looks the control up by it.
void MainFormControls::NameControls() {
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
        {ProseCheck, "ProseCheck"},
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
        {RecentFoldersButton, "RecentFoldersButton"},
        {RiskyOptionsLabel, "RiskyOptionsLabel"},
    };
    for (const auto& [control, name] : named) {
        control->setObjectName(QLatin1String(name));
    }
    // A screen reader names a list or a table by its label, as it reads.
    for (const auto& [list, label] : {std::pair<QWidget*, QLabel*>{DefaultListBox, DefaultLabel},
                                      {TransformListBox, TransformLabel},
                                      {FilesListGrid, FilesLabel}}) {
        // text() returns a copy, so the label keeps its shortcut and its colon: "S&tandard:" on
        // the page becomes "Standard" for the list.
        list->setAccessibleName(label->text().remove(u'&').remove(u':'));
    }
}

// The view must have its model by now, because it has no selection model before. One row number is
// taken per selected index, so rows are unique in a view with one column, such as the two lists
// here. The result is empty when nothing is selected.
std::vector<std::size_t> SelectedRows(const QAbstractItemView* list) {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    // The selection model reports indexes in the order they were selected: row 5 clicked before
    // row 2 arrives as 5, 2 and leaves as 2, 5.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Works from the boxes as they stand, so it has to be called again after a change of job or of an
// option.
void MainFormControls::ShowRiskyOptions() {
    // The move writes no entities, so nothing it does is risky that way.
    const SessionOptions options = Options();
    const QString risky = options.job == SessionJob::ToUtf8 ? QString() : RiskyOptionsText(options.walk);
    RiskyOptionsLabel->setText(risky);
    // An empty text hides the label, so that the page closes the gap above the file list.
    RiskyOptionsLabel->setVisible(!risky.isEmpty());
}

void MainFormControls::ShowAddFromDefaultList() {
    SetButton(HandleOneButton, QStringLiteral(">"), QStringLiteral("Markierten Standard-Eintrag hinzufügen"));
    // Needed because ShowAddOwnEntry may have switched the button off before; the same holds for
    // deleting below.
    HandleAllButton->setEnabled(true);
    SetButton(HandleAllButton, QStringLiteral(">>"), QStringLiteral("Alle Standard-Einträge hinzufügen"));
}

void MainFormControls::ShowDeleteFromCurrentList() {
    SetButton(HandleOneButton, QStringLiteral("-"), QStringLiteral("Eintrag löschen"));
    HandleAllButton->setEnabled(true);
    SetButton(HandleAllButton, QStringLiteral("- -"), QStringLiteral("Alle Einträge löschen"));
}

// One typed entry has no "all": the second button is switched off and keeps the caption and hint
// of its last role.
void MainFormControls::ShowAddOwnEntry() {
    SetButton(HandleOneButton, QStringLiteral("+"), QStringLiteral("Eigenen Eintrag hinzufügen"));
    HandleAllButton->setEnabled(false);
}

// Two pages are disabled as a whole, but on "Dateien" just single buttons, since disabling that
// page would take the grid with it. When a page is enabled again, Qt leaves the boxes disabled
// that ShowJob had disabled themselves. The casts give the list one common type, without which the
// loop would not compile.
void MainFormControls::EnableWork(bool enabled, bool undoAvailable) {
    for (QWidget* control :
         {PageControl->widget(0), PageControl->widget(2), static_cast<QWidget*>(AddButton),
          static_cast<QWidget*>(AddFolderButton), static_cast<QWidget*>(DelButton), static_cast<QWidget*>(ShowButton),
          static_cast<QWidget*>(StartButton), static_cast<QWidget*>(RecountButton)}) {
        control->setEnabled(enabled);
    }
    // Follows its own flag, whatever enabled says.
    UndoButton->setEnabled(undoAvailable);
}

// Sets four buttons that EnableWork also sets, and the later call wins. EnableWork(true, ...)
// switches them on even for an empty list, so this call has to come after it. Idle with no files
// but with recent folders, the four are off and the folder button is on.
void MainFormControls::EnableActions(bool idle, bool files, bool recentFolders) {
    for (QWidget* control : {static_cast<QWidget*>(StartButton), static_cast<QWidget*>(ShowButton),
                             static_cast<QWidget*>(DelButton), static_cast<QWidget*>(RecountButton)}) {
        control->setEnabled(idle && files);
    }
    RecentFoldersButton->setEnabled(idle && recentFolders);
}

// When the work cannot be cancelled, the button is still shown, but disabled.
void MainFormControls::ShowWorking(bool cancellable) {
    // A range from 0 to 0 is Qt's sign for a bar that runs without an end; it also clears away the
    // maximum left by the previous run.
    ProgressBar->setRange(0, 0);
    ProgressBar->show();
    CancelButton->setEnabled(cancellable);
    CancelButton->show();
}

void MainFormControls::ShowNotWorking() {
    ProgressBar->hide();
    CancelButton->hide();
}

// A total of 0 changes nothing, so the bar goes on running without an end until the number of
// files is known.
void MainFormControls::ShowProgress(qulonglong done, qulonglong total) {
    if (total > 0) {
        // QProgressBar counts in int, so larger numbers are cut to INT_MAX rather than wrapping to
        // negative ones. The range is set before the value because Qt ignores a value above the
        // maximum: 15 would be lost while the maximum is still 10.
        ProgressBar->setRange(0, static_cast<int>(std::min<qulonglong>(total, INT_MAX)));
        ProgressBar->setValue(static_cast<int>(std::min<qulonglong>(done, INT_MAX)));
    }
}

}  // namespace veradiroz::ui
