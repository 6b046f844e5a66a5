#include "ShowUnit.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "Application.h"
#include "TextView.h"
#include "ViewerFile.h"
#include "ViewerMarks.h"
#include "ViewerText.h"
#include "veradiroz/encoding.h"
#include "veradiroz/file_error.h"
#include "veradiroz/file_list.h"
#include "veradiroz/files.h"

namespace veradiroz::ui {

namespace {

// The widest text the index field shows in full.
constexpr auto kWidestIndex = "12345/334343";

// The viewer keeps a file in memory with its line index, about one and a
// half times its size: a file larger than half the machine's memory could
// only end in the system killing the program.
void RefuseWhatCannotFit(const QString& fileName) {
    const QFileInfo info(fileName);
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!info.isFile() || pages <= 0 || pageSize <= 0) {
        return;
    }
    const auto memory = static_cast<double>(pages) * static_cast<double>(pageSize);
    if (static_cast<double>(info.size()) > memory / 2) {
        throw std::runtime_error("Datei zu groß für den Betrachter");
    }
}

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
    // Wide enough for five-digit and six-digit counts, and never narrower
    // than the classic 45 pixels.
    const int frame = IndexEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, IndexEdit);
    const QMargins margins = IndexEdit->textMargins();
    IndexEdit->setFixedWidth(
        std::max(45, IndexEdit->fontMetrics().horizontalAdvance(QString::fromLatin1(kWidestIndex)) + 2 * frame +
                         margins.left() + margins.right() + 2 * 2 + 4));
    IndexEdit->setReadOnly(true);
    // Display only: a click must not take the focus, and with it the
    // visible selection, away from the text.
    IndexEdit->setFocusPolicy(Qt::NoFocus);
    ToolBar->addWidget(IndexEdit);

    Edit = new TextView(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    QPalette editPalette = Edit->palette();
    editPalette.setColor(QPalette::Base, buttonFace);
    Edit->setPalette(editPalette);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setPalette(greyPalette);
    StatusBar->setAutoFillBackground(true);
    StatusText = new QLabel(StatusBar);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusBar->addWidget(StatusText, 1);
    EncodingText = new QLabel(StatusBar);
    EncodingText->setObjectName(QStringLiteral("EncodingText"));
    StatusBar->addPermanentWidget(EncodingText);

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
    FormShow();
    exec();
    FileName.clear();
}

const std::vector<ViewMatch>* TShowForm::MatchList() const { return matchList_.get(); }

void TShowForm::done(int result) {
    matchList_.reset();
    FileName.clear();
    QDialog::done(result);
}

void TShowForm::FormShow() {
    // No list survives into a showing, so a failure below leaves none that
    // the buttons could reach; they stay off until a file is on show.
    matchList_.reset();
    SetNavigationEnabled(false);
    Edit->SetText(nullptr);
    EncodingText->clear();
    selected_ = Selected{};
    TApplication::RunGuarded([this] {
        try {
            LoadFile(QFile::encodeName(FileName).toStdString());
        } catch (const std::bad_alloc&) {
            Edit->SetText(nullptr);
            matchList_.reset();
            throw std::runtime_error("Nicht genug Speicher für diese Datei");
        }
    });
}

void TShowForm::LoadFile(const std::string& path) {
    RefuseWhatCannotFit(FileName);
    // A file that exists but cannot be read raises FileError here; the
    // application's error box shows it and the viewer opens empty.
    std::optional<ViewerBytes> bytes = ViewerBytes::ReadFile(path);
    if (!bytes) {
        const QString line =
            QString::fromUtf8(kViewerMissingFileLine.data(), static_cast<qsizetype>(kViewerMissingFileLine.size()));
        Edit->SetText(std::make_shared<const ViewerText>(line.toStdString(), std::make_unique<Utf8Codec>()));
        return;
    }
    const MatchRules rules = rulesSource_ ? rulesSource_() : MatchRules({}, true);
    const EncodingDecision decision = DecideEncodingOf(bytes->View(), rules.Encoding());
    if (!decision.Supported()) {
        throw EncodingRefused(decision);
    }
    auto text = std::make_shared<const ViewerText>(std::move(*bytes), CodecFor(decision.encoding));

    // The mark is shown but never matched, as in the file operations.
    const std::size_t mark = decision.ByteOrderMarkSize();
    auto matches = std::make_shared<std::vector<ViewMatch>>();
    MemorySource file(text->FileBytes().substr(mark));
    ViewTextSource viewText(file);
    ForEachViewMatch(
        viewText, rules,
        [&](const ViewMatch& match) {
            matches->push_back(ViewMatch{match.offset + mark, match.length});
        },
        decision.encoding);
    matches->shrink_to_fit();
    Edit->SetText(text, ViewerMarks(matches));
    const std::size_t count = matches->size();
    matchList_ = std::move(matches);

    setWindowTitle(QStringLiteral("Betrachter: ") + FileName);
    PutCaret(0);
    StatusText->setText(QStringLiteral("Anzahl der Fehler: %1").arg(count));
    EncodingText->setText(QStringLiteral("Kodierung: %1")
                              .arg(QString::fromStdString(veradiroz::EncodingText(FileRow{{}, {0, {}, decision}}))));
    SetNavigationEnabled(count > 0);
    ShowIndex(0);
    Edit->setFocus();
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
    PutCaret(Text().DocumentLength());
    ShowIndex(matchList_->size());
}

void TShowForm::NextButtonClick() {
    if (!matchList_) {
        return;
    }
    const std::uint64_t c = SelectionStartOffset();
    const auto& list = *matchList_;
    PutCaret(Text().DocumentLength());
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

void TShowForm::PutCaret(std::uint64_t position) {
    Edit->SetCaret(position);
    selected_ = Selected{Edit->Anchor(), Edit->Position(), Text().Offset(Edit->Position())};
}

void TShowForm::SelectRecord(std::size_t index) {
    const auto& list = *matchList_;
    const std::uint64_t offset = list[index].offset;
    const std::uint64_t length = list[FirstAtOffset(list, offset)].length;
    const std::uint64_t start = Text().StartPosition(offset);
    const std::uint64_t end = std::max(start, Text().EndPosition(offset + length));
    // The caret goes to the end, and the view scrolls it, and with it the
    // match, into sight.
    Edit->SetSelection(start, end);
    selected_ = Selected{start, end, offset};
}

std::uint64_t TShowForm::SelectionStartOffset() const {
    if (Edit->Anchor() == selected_.anchor && Edit->Position() == selected_.position) {
        return selected_.offset;
    }
    return Text().Offset(Edit->SelectionStart());
}

const ViewerText& TShowForm::Text() const { return Edit->Text(); }

}  // namespace veradiroz::ui
