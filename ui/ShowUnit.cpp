#include "ShowUnit.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "ViewerMarks.h"
#include "veradiroz/files.h"

namespace veradiroz::ui {

namespace {

// Lines longer than this keep their shaped glyphs between paints.
constexpr int kLongLine = 16384;

QToolButton* MakeButton(QToolBar* bar, const char* name, const char* image, const QString& hint) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QStringLiteral(":/viewer/%1").arg(QString::fromLatin1(image))));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// The index of the first record at offset: records come by ascending
// offset.
std::size_t FirstAtOffset(const std::vector<ViewMatch>& list, std::uint64_t offset) {
    return static_cast<std::size_t>(
        std::partition_point(list.begin(), list.end(), [&](const ViewMatch& m) { return m.offset < offset; }) -
        list.begin());
}

}  // namespace

TShowForm::TShowForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ShowForm"));
    setWindowTitle(QStringLiteral("Betrachter:"));
    setWindowIcon(QIcon(QStringLiteral(":/viewer/viewer-icon.xpm")));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    move(200, 108);
    resize(696, 480);

    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, QColor(242, 252, 203));
    setPalette(windowPalette);
    setAutoFillBackground(true);
    const QColor buttonFace = QPalette().color(QPalette::Button);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(16, 16));
    QPalette greyPalette = ToolBar->palette();
    greyPalette.setColor(QPalette::Window, buttonFace);
    ToolBar->setPalette(greyPalette);
    ToolBar->setAutoFillBackground(true);
    ExitButton = MakeButton(ToolBar, "ExitButton", "viewer-exit.xpm", QStringLiteral("Beenden"));
    ToolBar->addSeparator();
    FirstButton = MakeButton(ToolBar, "FirstButton", "viewer-first.xpm", QStringLiteral("Erstes"));
    PrevButton = MakeButton(ToolBar, "PrevButton", "viewer-prev.xpm", QStringLiteral("Zurück"));
    NextButton = MakeButton(ToolBar, "NextButton", "viewer-next.xpm", QStringLiteral("Vor"));
    LastButton = MakeButton(ToolBar, "LastButton", "viewer-last.xpm", QStringLiteral("Letztes"));
    ToolBar->addSeparator();
    IndexEdit = new QLineEdit(ToolBar);
    IndexEdit->setObjectName(QStringLiteral("IndexEdit"));
    IndexEdit->setFixedWidth(45);
    IndexEdit->setReadOnly(true);
    // Display only: a click must not take the focus, and with it the
    // visible selection, away from the text.
    IndexEdit->setFocusPolicy(Qt::NoFocus);
    ToolBar->addWidget(IndexEdit);

    Edit = new QPlainTextEdit(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setReadOnly(true);
    Edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    Edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Edit->setUndoRedoEnabled(false);
    QPalette editPalette = Edit->palette();
    editPalette.setColor(QPalette::Base, buttonFace);
    // Without the focus the selection is neither filled nor redrawn, so it
    // is hidden and the red of a selected match stays.
    editPalette.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush(Qt::NoBrush));
    editPalette.setBrush(QPalette::Inactive, QPalette::HighlightedText, QBrush(Qt::NoBrush));
    Edit->setPalette(editPalette);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setPalette(greyPalette);
    StatusBar->setAutoFillBackground(true);
    StatusText = new QLabel(StatusBar);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusBar->addWidget(StatusText, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(Edit, 1);
    layout->addWidget(StatusBar);

    SetNavigationEnabled(false);
    Edit->setFocus();

    connect(ExitButton, &QToolButton::clicked, this, &TShowForm::ExitButtonClick);
    connect(FirstButton, &QToolButton::clicked, this, &TShowForm::FirstButtonClick);
    connect(PrevButton, &QToolButton::clicked, this, &TShowForm::PrevButtonClick);
    connect(NextButton, &QToolButton::clicked, this, &TShowForm::NextButtonClick);
    connect(LastButton, &QToolButton::clicked, this, &TShowForm::LastButtonClick);
}

TShowForm::~TShowForm() = default;

void TShowForm::SetRulesSource(std::function<MatchRules()> source) { rulesSource_ = std::move(source); }

void TShowForm::ShowModal() {
    exec();
    FileName.clear();
}

const std::vector<ViewMatch>* TShowForm::MatchList() const { return matchList_ ? &*matchList_ : nullptr; }

void TShowForm::done(int result) {
    matchList_.reset();
    FileName.clear();
    QDialog::done(result);
}

void TShowForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window coming back from the task bar is shown again by the system;
    // only a showing by the program loads the file.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TShowForm::FormShow() {
    // No list survives into a showing, so a failure below leaves none that
    // the buttons could reach; they stay off until a file is on show.
    matchList_.reset();
    SetNavigationEnabled(false);
    LoadText(QString());
    TextLoaded();
    map_ = ViewerOffsetMap();
    selected_ = Selected{};

    // A file that exists but cannot be read raises FileError here; the
    // application's error box shows it and the viewer opens empty.
    const std::optional<std::string> bytes = ReadFileForView(QFile::encodeName(FileName).toStdString());
    if (!bytes) {
        LoadText(QString::fromUtf8(kViewerMissingFileLine.data(),
                                   static_cast<qsizetype>(kViewerMissingFileLine.size())));
        TextLoaded();
        return;
    }
    const std::string viewText = MakeViewText(*bytes);
    ViewerDocumentText text = MakeViewerDocumentText(viewText);
    LoadText(text.text);
    map_ = std::move(text.map);

    const MatchRules rules = rulesSource_ ? rulesSource_() : MatchRules({}, true);
    std::vector<ViewMatch> matches = FindViewMatches(viewText, rules);
    ColourMatches(*Edit->document(), map_, matches);
    TextLoaded();
    const std::size_t count = matches.size();
    matchList_ = std::move(matches);

    setWindowTitle(QStringLiteral("Betrachter: ") + FileName);
    PutCaret(0);
    Edit->horizontalScrollBar()->setValue(0);
    StatusText->setText(QStringLiteral("Anzahl der Fehler: %1").arg(count));
    SetNavigationEnabled(count > 0);
    ShowIndex(0);
    Edit->setFocus();
}

void TShowForm::LoadText(const QString& text) {
    QTextDocument* const document = Edit->document();
    QAbstractTextDocumentLayout* const layout = document->documentLayout();
    {
        // A change within one line lays that line out at once, and the view
        // lays lines out for its scroll bars as soon as the size changes:
        // both before a long line could keep its glyphs. Replacing two lines
        // by any number only drops the old layout.
        const QSignalBlocker noLayoutYet(layout);
        document->clear();
        QTextCursor cursor(document);
        cursor.insertText(QStringLiteral("\n"));
        // Inside an edit block the cursor does not lay out the line it ends
        // on to remember its column.
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        cursor.endEditBlock();
        // A line is shaped anew for every caret move and every paint unless
        // its layout keeps the glyphs: cheap for ordinary lines, seconds for
        // a line of megabytes, so such lines keep theirs.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.length() > kLongLine) {
                block.layout()->setCacheEnabled(true);
            }
        }
    }
}

void TShowForm::TextLoaded() {
    QAbstractTextDocumentLayout* const layout = Edit->document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    Edit->viewport()->update();
}

void TShowForm::ExitButtonClick() { close(); }

void TShowForm::FirstButtonClick() {
    if (!matchList_) {
        return;
    }
    PutCaret(0);
    ShowIndex(0);
}

void TShowForm::LastButtonClick() {
    if (!matchList_) {
        return;
    }
    PutCaret(TextEnd());
    ShowIndex(matchList_->size());
}

void TShowForm::NextButtonClick() {
    if (!matchList_) {
        return;
    }
    const std::uint64_t c = SelectionStartOffset();
    const auto& list = *matchList_;
    PutCaret(TextEnd());
    ShowIndex(list.size());
    const auto found = std::find_if(list.begin(), list.end(), [&](const ViewMatch& m) { return m.offset > c; });
    if (found != list.end()) {
        const auto k = static_cast<std::size_t>(found - list.begin());
        SelectRecord(k);
        ShowIndex(k + 1);
    }
}

void TShowForm::PrevButtonClick() {
    if (!matchList_) {
        return;
    }
    const std::uint64_t c = SelectionStartOffset();
    const auto& list = *matchList_;
    PutCaret(0);
    ShowIndex(0);
    const auto found = std::find_if(list.rbegin(), list.rend(), [&](const ViewMatch& m) { return m.offset < c; });
    if (found != list.rend()) {
        const auto k = static_cast<std::size_t>(list.rend() - found) - 1;
        SelectRecord(k);
        ShowIndex(k + 1);
    }
}

void TShowForm::SetNavigationEnabled(bool enabled) {
    FirstButton->setEnabled(enabled);
    PrevButton->setEnabled(enabled);
    NextButton->setEnabled(enabled);
    LastButton->setEnabled(enabled);
    IndexEdit->setEnabled(enabled);
}

void TShowForm::ShowIndex(std::size_t shown) {
    const std::size_t n = matchList_ ? matchList_->size() : 0;
    IndexEdit->setText(QStringLiteral("%1/%2").arg(shown).arg(n));
}

void TShowForm::PutCaret(int position) {
    QTextCursor cursor = Edit->textCursor();
    cursor.setPosition(position);
    Edit->setTextCursor(cursor);
    selected_ = Selected{position, position, map_.Offset(position)};
}

void TShowForm::SelectRecord(std::size_t index) {
    const auto& list = *matchList_;
    const std::uint64_t offset = list[index].offset;
    const std::uint64_t length = list[FirstAtOffset(list, offset)].length;
    const int start = map_.StartPosition(offset);
    const int end = std::max(start, map_.EndPosition(offset + length));
    QTextCursor cursor = Edit->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // Setting the cursor scrolls its end, and with it the match, into view.
    Edit->setTextCursor(cursor);
    selected_ = Selected{start, end, offset};
}

std::uint64_t TShowForm::SelectionStartOffset() const {
    const QTextCursor cursor = Edit->textCursor();
    if (cursor.anchor() == selected_.anchor && cursor.position() == selected_.position) {
        return selected_.offset;
    }
    return map_.Offset(cursor.selectionStart());
}

int TShowForm::TextEnd() const { return map_.DocumentLength(); }

}  // namespace veradiroz::ui
