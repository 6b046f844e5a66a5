/*
 * Runs the modal viewer: it loads a file in the background, marks its matches, steps through them,
 * previews the conversion and searches the text. ShowModal calls FormShow, which clears the last
 * file's state and starts loadWork_; ShowLoaded then passes the content to ShowContent, which also
 * puts the preview on show. Loading, searching and the preview made ahead have a background run
 * each, and their closures store the results in the members. plain_ is set while a loaded file is
 * on show; done and FormShow drop it together with the lists and the preview.
 */
#include "viewer/ShowUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "app/Application.h"
#include "viewer/TextView.h"
#include "viewer/ViewerFile.h"
#include "viewer/ViewerMarks.h"
#include "viewer/ViewerText.h"
#include "work/BackgroundRun.h"
#include "veradiroz/encoding.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"
#include "veradiroz/file_list.h"

namespace veradiroz::ui {

namespace {

// Files up to this size get their preview made ahead, beside the window:
// it costs their size again in memory.
constexpr std::size_t kPreviewAheadUpTo = std::size_t{64} << 20;

// The widest text the index field shows in full.
constexpr auto kWidestIndex = "12345/334343";

QToolButton* MakeButton(QToolBar* bar, const char* name, const char* image, const QString& hint) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QStringLiteral(":/viewer/%1").arg(QString::fromLatin1(image))));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(hint);
    // A button that shows only a picture has no name of its own for a
    // screen reader; its hint is what it does.
    button->setAccessibleName(hint);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// The index of the first record at offset: records come by ascending
// offset.
std::size_t FirstAtOffset(const std::vector<ViewMatch>& list, std::uint64_t offset) {
    // The search by halves relies on that order. For offsets 3 7 7 9, offset 7 gives index 1, the
    // first of the two; an offset past all of them gives the list's size.
    return static_cast<std::size_t>(
        std::partition_point(list.begin(), list.end(), [&](const ViewMatch& m) { return m.offset < offset; }) -
        list.begin());
}

// An exception_ptr can be read only by throwing it again; error must not be null. Anything not
// derived from std::exception has no text and gets a general one.
QString ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

}  // namespace

// Builds the widgets first and connects them last, so that setting them up calls none of the
// slots. Until SetReader replaces it, the reader takes the file from disk. The three runs are
// separate so that cancelling a search, say, leaves a preview in the making alone.
TShowForm::TShowForm(QWidget* parent)
    : QDialog(parent),
      reader_([](const std::string& path, const ViewerBytes::Progress& progress) {
          return ViewerBytes::ReadFile(path, progress);
      }),
      loadWork_(new TBackgroundRun(TBackgroundRun::Policy::Replace, this)),
      findWork_(new TBackgroundRun(TBackgroundRun::Policy::Replace, this)),
      previewWork_(new TBackgroundRun(TBackgroundRun::Policy::Replace, this)) {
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
    // Taken from the application's palette. The pale ground set above passes on to the children,
    // so the bars and the text are given this colour explicitly.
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
    IndexEdit->setToolTip(QStringLiteral("Nummer eingeben und Eingabe drücken, um zu dieser Stelle zu springen"));
    IndexEdit->setAccessibleName(QStringLiteral("Stelle"));
    // Wide enough for five-digit and six-digit counts, and never narrower
    // than the classic 45 pixels.
    const int frame = IndexEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, IndexEdit);
    const QMargins margins = IndexEdit->textMargins();
    IndexEdit->setFixedWidth(
        std::max(45, IndexEdit->fontMetrics().horizontalAdvance(QString::fromLatin1(kWidestIndex)) + 2 * frame +
                         margins.left() + margins.right() + 2 * 2 + 4));
    // The field itself shows "3/12", so a slash and a second number must be allowed. An empty
    // field passes as well, and IndexEditReturnPressed turns it down.
    IndexEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*(/[0-9]*)?")), IndexEdit));
    // Takes the focus only when clicked, so that the buttons leave the
    // selection in the text visible.
    IndexEdit->setFocusPolicy(Qt::ClickFocus);
    ToolBar->addWidget(IndexEdit);
    ToolBar->addSeparator();
    PreviewButton = new QToolButton(ToolBar);
    PreviewButton->setObjectName(QStringLiteral("PreviewButton"));
    PreviewButton->setText(QStringLiteral("Vorschau"));
    PreviewButton->setToolTip(QStringLiteral("Zeigt den Text, wie die Umwandlung ihn schreiben würde"));
    PreviewButton->setAccessibleName(QStringLiteral("Vorschau"));
    PreviewButton->setCheckable(true);
    PreviewButton->setAutoRaise(true);
    PreviewButton->setEnabled(false);
    ToolBar->addWidget(PreviewButton);
    ToolBar->addSeparator();
    // Stepping to the list's other files keeps the viewer open, and modal.
    const auto makeFileButton = [this](const char* name, const QString& caption, const QString& hint,
                                       QKeyCombination keys) {
        auto* button = new QToolButton(ToolBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(caption);
        button->setToolTip(hint + QStringLiteral(" (") + QKeySequence(keys).toString(QKeySequence::NativeText) + u')');
        button->setAccessibleName(caption);
        button->setAutoRaise(true);
        // Off until FormShow knows the place in the list and calls SetFileStepsEnabled.
        button->setEnabled(false);
        ToolBar->addWidget(button);
        return button;
    };
    PrevFileButton = makeFileButton("PrevFileButton", QStringLiteral("Vorige Datei"),
                                    QStringLiteral("Zeigt die vorige Datei der Liste"), Qt::CTRL | Qt::Key_PageUp);
    NextFileButton = makeFileButton("NextFileButton", QStringLiteral("Nächste Datei"),
                                    QStringLiteral("Zeigt die nächste Datei der Liste"), Qt::CTRL | Qt::Key_PageDown);

    FindBar = new QWidget(this);
    FindBar->setObjectName(QStringLiteral("FindBar"));
    FindBar->setPalette(greyPalette);
    FindBar->setAutoFillBackground(true);
    auto* findLabel = new QLabel(QStringLiteral("&Suchen:"), FindBar);
    FindEdit = new QLineEdit(FindBar);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setToolTip(QStringLiteral("F3: nächste Stelle, Umschalt+F3: vorige"));
    findLabel->setBuddy(FindEdit);
    FindCaseCheck = new QCheckBox(QStringLiteral("&Groß-/Kleinschreibung"), FindBar);
    FindCaseCheck->setObjectName(QStringLiteral("FindCaseCheck"));
    FindResult = new QLabel(FindBar);
    FindResult->setObjectName(QStringLiteral("FindResult"));
    auto* findLayout = new QHBoxLayout(FindBar);
    findLayout->setContentsMargins(6, 3, 6, 3);
    findLayout->addWidget(findLabel);
    findLayout->addWidget(FindEdit, 1);
    findLayout->addWidget(FindCaseCheck);
    findLayout->addWidget(FindResult, 1);
    FindBar->hide();
    // Lets eventFilter see Enter and Esc before the field and the dialog do.
    FindEdit->installEventFilter(this);

    Edit = new TextView(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setAccessibleName(QStringLiteral("Text"));
    QPalette editPalette = Edit->palette();
    editPalette.setColor(QPalette::Base, buttonFace);
    Edit->setPalette(editPalette);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setPalette(greyPalette);
    StatusBar->setAutoFillBackground(true);
    StatusBar->setSizeGripEnabled(false);
    StatusText = new QLabel(StatusBar);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusBar->addWidget(StatusText, 1);
    LoadProgress = new QProgressBar(StatusBar);
    LoadProgress->setObjectName(QStringLiteral("LoadProgress"));
    LoadProgress->setRange(0, 100);
    LoadProgress->setMaximumWidth(200);
    LoadProgress->setFormat(QStringLiteral("Laden: %p %"));
    LoadProgress->hide();
    StatusBar->addPermanentWidget(LoadProgress);
    CancelButton = new QPushButton(QStringLiteral("Abbrechen"), StatusBar);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->hide();
    StatusBar->addPermanentWidget(CancelButton);
    EncodingText = new QLabel(StatusBar);
    EncodingText->setObjectName(QStringLiteral("EncodingText"));
    StatusBar->addPermanentWidget(EncodingText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(FindBar);
    layout->addWidget(Edit, 1);
    layout->addWidget(StatusBar);

    // There is no list to step through before a file is loaded.
    SetNavigationEnabled(false);
    Edit->setFocus();

    connect(ExitButton, &QToolButton::clicked, this, &TShowForm::ExitButtonClick);
    connect(FirstButton, &QToolButton::clicked, this, &TShowForm::FirstButtonClick);
    connect(PrevButton, &QToolButton::clicked, this, &TShowForm::PrevButtonClick);
    connect(NextButton, &QToolButton::clicked, this, &TShowForm::NextButtonClick);
    connect(LastButton, &QToolButton::clicked, this, &TShowForm::LastButtonClick);
    // Return emits returnPressed before editingFinished, so the jump has already set shownIndex_
    // when the next slot rewrites the field.
    connect(IndexEdit, &QLineEdit::returnPressed, this, &TShowForm::IndexEditReturnPressed);
    // Left without Return: the field shows the place on show again.
    connect(IndexEdit, &QLineEdit::editingFinished, this, [this] { ShowIndex(shownIndex_); });
    connect(PreviewButton, &QToolButton::toggled, this, &TShowForm::PreviewButtonToggled);
    // FormShow runs inside the step and asks the rules sources, so an error from there is caught
    // by RunGuarded.
    connect(PrevFileButton, &QToolButton::clicked, this,
            [this] { TApplication::RunGuarded([this] { StepFile(-1); }); });
    connect(NextFileButton, &QToolButton::clicked, this, [this] { TApplication::RunGuarded([this] { StepFile(1); }); });
    // The keys press the buttons instead of calling StepFile: a disabled button ignores click(),
    // so at the ends of the list the key does nothing, just as the button does.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this), &QShortcut::activated, PrevFileButton,
            &QToolButton::click);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this), &QShortcut::activated, NextFileButton,
            &QToolButton::click);
    connect(CancelButton, &QPushButton::clicked, this, &TShowForm::CancelButtonClick);
    connect(FindEdit, &QLineEdit::textChanged, this, &TShowForm::FindEditTextChanged);
    // The slot takes no argument and Qt drops the check state; StartFind reads it from the box.
    connect(FindCaseCheck, &QCheckBox::toggled, this, &TShowForm::FindEditTextChanged);
    // The bar follows loadWork_ alone, so a search or a preview made ahead moves nothing in sight.
    // The percentage is computed in 64 bits and capped before the cast: 150 of 600 gives 25.
    connect(loadWork_, &TBackgroundRun::Progressed, LoadProgress, [this](qulonglong done, qulonglong total) {
        LoadProgress->setValue(static_cast<int>(std::min<qulonglong>(100, done * 100 / total)));
    });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, &TShowForm::OpenFindBar);
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, &TShowForm::FindNext);
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this, &TShowForm::FindPrevious);
}

TShowForm::~TShowForm() {
    // What a job would show has nowhere to go now.
    loadWork_->Cancel();
    findWork_->Cancel();
    previewWork_->Cancel();
}

// The source is asked at the next FormShow; a file already on show keeps the rules it was opened
// with.
void TShowForm::SetRulesSource(std::function<MatchRules()> source) { rulesSource_ = std::move(source); }

void TShowForm::SetUtf8JobSource(std::function<std::optional<Utf8Job>()> source) { utf8JobSource_ = std::move(source); }

// Takes effect at the next FormShow, which hands the worker a copy.
void TShowForm::SetReader(ViewerReader reader) { reader_ = std::move(reader); }

void TShowForm::SetFiles(QStringList files, qsizetype current) {
    files_ = std::move(files);
    // An index outside the list becomes -1, which turns stepping off in StepFile and disables both
    // file buttons.
    currentFile_ = current >= 0 && current < files_.size() ? current : -1;
}

void TShowForm::StepFile(int step) {
    const qsizetype next = currentFile_ + step;
    // The list does not wrap round: a step past either end leaves the file on show.
    if (currentFile_ < 0 || next < 0 || next >= files_.size()) {
        return;
    }
    currentFile_ = next;
    // FormShow reads the file from FileName, so it is set first. Calling FormShow and not
    // ShowModal keeps the dialog in its running exec().
    FileName = files_[next];
    FormShow();
}

void TShowForm::SetFileStepsEnabled() {
    // In a list of three files the first has only a next one, the last only a previous one; at -1
    // both buttons are off.
    PrevFileButton->setEnabled(currentFile_ > 0);
    NextFileButton->setEnabled(currentFile_ >= 0 && currentFile_ + 1 < files_.size());
}

void TShowForm::FitOnScreen() {
    // The parent's screen is preferred, because before its first showing the dialog may still be
    // assigned to another one.
    const QScreen* shown = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    if (shown == nullptr) {
        return;
    }
    const QRect room = shown->availableGeometry();
    // The frame's edges as the window system draws them; none before the
    // first showing, then the title bar's height is guessed.
    const QRect frame = frameGeometry();
    // Before the first showing frameGeometry equals the inner geometry and the difference is zero,
    // so the minimum stands in: 16 pixels across and two text lines plus 8 down.
    const QSize edges = (frame.size() - size()).expandedTo(QSize(16, fontMetrics().height() * 2 + 8));
    const QSize fits = room.size() - edges;
    // The window is only ever made smaller here; a size that fits is kept as it is.
    if (width() > fits.width() || height() > fits.height()) {
        resize(size().boundedTo(fits));
    }
    const QSize outer = size() + edges;
    // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919, a window
    // 712 wide gets x 1208 at most. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp does not allow, when the window is wider than the room.
    const int x = std::clamp(pos().x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width()));
    const int y = std::clamp(pos().y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
    move(x, y);
}

void TShowForm::ReleaseWindow() {
    // destroy() gives back the window system's window, not this object; the next showing creates a
    // new one. A visible window keeps its own.
    if (!isVisible()) {
        destroy();
    }
}

void TShowForm::ShowModal() {
    FitOnScreen();
    FormShow();
    // A loading that fails before FormShow returns has set refused_ and shown its error, so no
    // empty viewer opens. A later failure finds the window visible and is ended by LoadFailed
    // through done.
    if (!refused_) {
        exec();
    }
    // A name serves one showing: the caller must set FileName again before the next call.
    FileName.clear();
}

bool TShowForm::Loading() const { return loadWork_->Running(); }

const std::vector<ViewMatch>* TShowForm::MatchList() const { return matchList_.get(); }

const std::vector<ViewMatch>& TShowForm::FindHits() const {
    // A lasting empty list, so that the reference returned stays valid when there are no hits.
    static const std::vector<ViewMatch> none;
    return findHits_ ? *findHits_ : none;
}

void TShowForm::done(int result) {
    // Must be asked before the Cancel below. plain_ tells the two uses of loadWork_ apart: while
    // it is empty a file is loading, and once it is set only a preview is being made, whose
    // caption is right already.
    if (loadWork_->Running() && !plain_) {
        // A loading given up tells of no file.
        setWindowTitle(earlierCaption_);
        StatusText->setText(earlierStatus_);
    }
    // Stopped before the members are reset, so that no result of this file is put into them
    // afterwards.
    loadWork_->Cancel();
    findWork_->Cancel();
    previewWork_->Cancel();
    ShowWorking(false);
    // The find bar and its marks go with the file.
    CloseFindBar();
    matchList_.reset();
    findHits_.reset();
    plain_.reset();
    preview_.reset();
    // The file's text is not kept while the viewer is closed: it may be large.
    Edit->SetText(nullptr);
    FileName.clear();
    QDialog::done(result);
}

void TShowForm::FormShow() {
    // No list survives into a showing, so a failure below leaves none that
    // the buttons could reach; they stay off until a file is on show.
    loadWork_->Cancel();
    findWork_->Cancel();
    previewWork_->Cancel();
    matchList_.reset();
    findHits_.reset();
    plain_.reset();
    preview_.reset();
    // Cleared for each file, or one failed loading would keep ShowModal from opening the next.
    refused_ = false;
    SetNavigationEnabled(false);
    {
        // Unchecking would otherwise call PreviewButtonToggled in the middle of the reset.
        const QSignalBlocker quiet(PreviewButton);
        PreviewButton->setChecked(false);
    }
    PreviewButton->setEnabled(false);
    FindResult->clear();
    Edit->SetText(nullptr);
    EncodingText->clear();
    // A remembered selection of the last file could match the new caret by chance and lend it a
    // wrong offset.
    selected_ = Selected{};
    // Each file opens at its start: no place of another file is kept.
    shownIndex_ = 0;
    SetFileStepsEnabled();
    // Both sources are asked once for each opening and the answers kept, so the match list and the
    // preview made later rest on the same rules. Without a source there are no entries and no
    // UTF-8 job.
    rules_ = rulesSource_ ? rulesSource_() : MatchRules({}, true);
    utf8Job_ = utf8JobSource_ ? utf8JobSource_() : std::nullopt;

    const QString shownPath = FileName;
    // The reader needs the name as the file system's bytes, not as UTF-16 text.
    const std::string path = QFile::encodeName(FileName).toStdString();
    // Copies for the worker: the members may be replaced by the next FormShow while the job still
    // runs.
    const MatchRules rules = *rules_;
    const ViewerReader reader = reader_;
    const std::optional<Utf8Job> job = utf8Job_;
    // While it loads, the window tells which file; a missing file puts the
    // earlier caption and status back.
    earlierCaption_ = windowTitle();
    earlierStatus_ = StatusText->text();
    setWindowTitle(QStringLiteral("Betrachter: ") + FileName);
    StatusText->setText(QStringLiteral("Wird geladen..."));
    ShowWorking(true);
    // The job reads and walks on its own thread; only the closure it returns
    // touches the window, on the window's thread.
    loadWork_->Start(
        [this, path, rules, reader, job](TBackgroundRun::Worker& control) -> TBackgroundRun::Shown {
            auto content =
                std::make_shared<std::optional<ViewerContent>>(LoadViewerFile(path, rules, reader, control, job));
            return [this, content] { ShowLoaded(*content); };
        },
        [this, shownPath](const std::exception_ptr& error) { LoadFailed(error, shownPath); });
    loadWork_->FinishWithin(loadWait_);
}

void TShowForm::ShowWorking(bool working) {
    // Back to zero in both directions, so the bar does not start with the value of the work
    // before.
    LoadProgress->setValue(0);
    LoadProgress->setVisible(working);
    CancelButton->setVisible(working);
}

void TShowForm::ShowLoaded(const std::optional<ViewerContent>& content) {
    ShowWorking(false);
    // An empty content stands for a missing file, which is not an error: the window stays open and
    // shows one line saying so.
    if (!content) {
        // Caption, status and buttons keep what an earlier showing left.
        setWindowTitle(earlierCaption_);
        StatusText->setText(earlierStatus_);
        const QString line =
            QString::fromUtf8(kMissingFileLine.data(), static_cast<qsizetype>(kMissingFileLine.size()));
        // plain_ stays empty here, so StartFind does not search this line, and the preview and
        // match buttons remain off as FormShow left them.
        Edit->SetText(std::make_shared<const ViewerText>(line.toStdString(), std::make_unique<Utf8Codec>()));
        return;
    }
    // Set before ShowContent, because StartFind, which that may call, refuses to search while
    // plain_ is empty.
    plain_ = content;
    setWindowTitle(QStringLiteral("Betrachter: ") + FileName);
    // Qualified, because the label of the same name hides the function inside this class.
    EncodingText->setText(
        QStringLiteral("Kodierung: %1")
            .arg(QString::fromStdString(veradiroz::EncodingText(FileRow{{}, {0, {}, content->encoding}}))));
    PreviewButton->setEnabled(true);
    ShowContent(*plain_, false);
    // Above the limit the preview is made when the button asks for it.
    if (content->text->FileBytes().size() <= kPreviewAheadUpTo && rules_) {
        // The worker gets its own copy, since done and FormShow reset plain_ without waiting for
        // the preview.
        const ViewerContent plain = *plain_;
        const MatchRules rules = *rules_;
        const std::optional<Utf8Job> job = utf8Job_;
        previewWork_->Start(
            [this, plain, rules, job](TBackgroundRun::Worker& control) -> TBackgroundRun::Shown {
                auto made = std::make_shared<ViewerContent>(MakePreview(plain, rules, control, job));
                // Just stored: the text on show changes when the button is pressed.
                return [this, made] { preview_ = *made; };
            },
            // Made again when asked for, and only then reported.
            nullptr);
    }
}

void TShowForm::ShowContent(const ViewerContent& content, bool preview) {
    // The place on show stays on show: without entries that rescan, match k
    // and replacement k are one place.
    const std::size_t keep = shownIndex_;
    Edit->SetText(content.text, ViewerMarks(content.marks, preview ? kPreviewColour : kMatchColour));
    // Set before ShowIndex, which takes the total from this list.
    matchList_ = content.marks;
    const std::size_t count = matchList_->size();
    PutCaret(0);
    StatusText->setText(preview ? QStringLiteral("Vorschau: %1 %2 geändert")
                                      .arg(count)
                                      .arg(count == 1 ? QStringLiteral("Stelle") : QStringLiteral("Stellen"))
                                : QStringLiteral("Stellen: %1").arg(count));
    SetNavigationEnabled(count > 0);
    // Resets shownIndex_, which is why the old place was saved above.
    ShowIndex(0);
    // A preview may hold fewer records than the file had matches. With place 7 kept and 5 records,
    // the view stays at the start and shows 0/5.
    if (keep > 0 && keep <= count) {
        SelectRecord(keep - 1);
        ShowIndex(keep);
    }
    // An open find bar searches each text shown; a closed one marks none.
    if (!FindBar->isHidden() && !FindEdit->text().isEmpty()) {
        StartFind();
    }
    Edit->setFocus();
}

// The path comes as an argument because done, called below, clears FileName.
void TShowForm::LoadFailed(const std::exception_ptr& error, const QString& path) {
    ShowWorking(false);
    refused_ = true;
    setWindowTitle(earlierCaption_);
    StatusText->setText(earlierStatus_);
    // When the window is not up yet there is nothing to close, and ShowModal sees refused_
    // instead. Closing first means that the error box does not stand over a viewer without a file.
    if (isVisible()) {
        done(QDialog::Rejected);
    }
    // The box names the file: it may have been opened from a long list.
    TApplication::ShowErrorText(QString::fromStdString(ErrorBoxText(ErrorText(error).toStdString())) + u'\n' + path);
}

void TShowForm::CancelButtonClick() {
    if (plain_) {
        // Only the preview was under way: the file stays on show.
        loadWork_->Cancel();
        ShowWorking(false);
        // Blocked, since the toggle would run PreviewButtonToggled and show the plain text a
        // second time.
        const QSignalBlocker quiet(PreviewButton);
        PreviewButton->setChecked(false);
        ShowContent(*plain_, false);
        return;
    }
    // No file is on show yet, so giving up the loading closes the viewer; done then cancels the
    // job and puts the earlier caption back.
    close();
}

void TShowForm::PreviewButtonToggled(bool preview) {
    if (!plain_ || !rules_) {
        return;
    }
    // Also reached while the preview is still being made: the work is dropped and the file comes
    // back.
    if (!preview) {
        loadWork_->Cancel();
        ShowWorking(false);
        ShowContent(*plain_, false);
        return;
    }
    // If the preview begun ahead ends within this call, its closure has filled preview_ and the
    // next test shows it without starting over.
    if (!preview_ && previewWork_->Running()) {
        previewWork_->FinishWithin(loadWait_);
    }
    if (preview_) {
        ShowContent(*preview_, true);
        return;
    }
    // Made in sight from here, with progress and "Abbrechen".
    previewWork_->Cancel();
    const ViewerContent plain = *plain_;
    const MatchRules rules = *rules_;
    const std::optional<Utf8Job> job = utf8Job_;
    ShowWorking(true);
    // loadWork_ is free for this, as plain_ is set only after the file's loading has ended. Using
    // it brings the progress bar along, which previewWork_ has no part in.
    loadWork_->Start(
        [this, plain, rules, job](TBackgroundRun::Worker& control) -> TBackgroundRun::Shown {
            auto made = std::make_shared<ViewerContent>(MakePreview(plain, rules, control, job));
            return [this, made] {
                ShowWorking(false);
                // Kept until the next file or the closing, so switching back and forth makes it
                // once.
                preview_ = *made;
                ShowContent(*preview_, true);
            };
        },
        [this](const std::exception_ptr& error) {
            ShowWorking(false);
            // Blocked so that the button goes up without calling this slot again; the plain text
            // is put back by hand.
            const QSignalBlocker quiet(PreviewButton);
            PreviewButton->setChecked(false);
            ShowContent(*plain_, false);
            TApplication::ShowErrorMessage(ErrorText(error));
        });
    loadWork_->FinishWithin(loadWait_);
}

void TShowForm::ExitButtonClick() { close(); }

void TShowForm::FirstButtonClick() {
    if (!matchList_ || matchList_->empty()) {
        return;
    }
    SelectRecord(0);
    // Records are counted from 0, the number shown from 1; 0 is kept for no match on show.
    ShowIndex(1);
}

void TShowForm::LastButtonClick() {
    if (!matchList_ || matchList_->empty()) {
        return;
    }
    SelectRecord(matchList_->size() - 1);
    ShowIndex(matchList_->size());
}

void TShowForm::NextButtonClick() {
    if (!matchList_) {
        return;
    }
    // Must be read before PutCaret, which moves the selection this offset comes from.
    const std::uint64_t c = SelectionStartOffset();
    const auto& list = *matchList_;
    // Prepared for the case that no match follows: the caret then stays at the end and the field
    // shows the last number.
    PutCaret(Text().DocumentLength());
    ShowIndex(list.size());
    // With matches at 10, 20 and 30 and the selection at 20, the third is found and 3/3 shown.
    // Matches that share an offset are passed in one step, because the offset must be greater.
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
    // The mirror of NextButtonClick: without an earlier match the caret stays at the start and the
    // field shows 0.
    PutCaret(0);
    ShowIndex(0);
    const auto found = std::find_if(list.rbegin(), list.rend(), [&](const ViewMatch& m) { return m.offset < c; });
    if (found != list.rend()) {
        // Turns the reverse iterator into an index: of three matches the second lies two steps
        // before rend(), and 2 - 1 gives k = 1.
        const auto k = static_cast<std::size_t>(list.rend() - found) - 1;
        SelectRecord(k);
        ShowIndex(k + 1);
    }
}

void TShowForm::IndexEditReturnPressed() {
    const std::size_t n = matchList_ ? matchList_->size() : 0;
    bool number = false;
    // Reads what stands before the slash, so "12/345" jumps to 12. Empty text or a number too
    // large for the type leaves number false.
    const qulonglong wanted = IndexEdit->text().section(u'/', 0, 0).toULongLong(&number);
    if (!number || wanted < 1 || wanted > n) {
        QApplication::beep();
        // Puts the valid place back and selects it, so that the next digits typed replace it.
        ShowIndex(shownIndex_);
        IndexEdit->selectAll();
        return;
    }
    SelectRecord(static_cast<std::size_t>(wanted - 1));
    ShowIndex(static_cast<std::size_t>(wanted));
    Edit->setFocus();
}

void TShowForm::OpenFindBar() {
    // The marks went when the bar closed: they come back with it.
    const bool reopened = FindBar->isHidden() && !FindEdit->text().isEmpty();
    FindBar->show();
    if (reopened) {
        StartFind();
    }
    FindEdit->setFocus();
    // The old text is selected, so typing starts a new search and Enter goes on with the old one.
    FindEdit->selectAll();
}

void TShowForm::CloseFindBar() {
    // The field keeps its text, from which OpenFindBar starts the search again; a step still
    // waiting is dropped so that it cannot move the selection after the bar has gone.
    findWork_->Cancel();
    pendingFindStep_ = 0;
    FindBar->hide();
    Edit->SetFindMarks(ViewerMarks());
    findHits_.reset();
    FindResult->clear();
    Edit->setFocus();
}

bool TShowForm::eventFilter(QObject* watched, QEvent* event) {
    // Left to the dialog, Esc would close the whole viewer and Enter could press one of its
    // buttons. Returning true stops the key here; Shift+Enter steps backwards.
    if (watched == FindEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            CloseFindBar();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            StepFind((key->modifiers() & Qt::ShiftModifier) == 0);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TShowForm::FindEditTextChanged() {
    // A step asked for while the old text was searched does not carry over to the new one.
    pendingFindStep_ = 0;
    StartFind();
}

void TShowForm::StartFind() {
    findWork_->Cancel();
    // Hits of the old text or needle must not be stepped through while the new search runs.
    findHits_.reset();
    Edit->SetFindMarks(ViewerMarks());
    const QString needle = FindEdit->text();
    if (needle.isEmpty() || !plain_) {
        FindResult->clear();
        return;
    }
    // The text on show is shared with the search, which outlives no showing.
    auto text = std::shared_ptr<const ViewerText>(Edit->TextPointer());
    const Qt::CaseSensitivity sensitivity = FindCaseCheck->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    FindResult->setText(QStringLiteral("Suche..."));
    findWork_->Start(
        [this, text, needle, sensitivity](TBackgroundRun::Worker& control) -> TBackgroundRun::Shown {
            auto hits = std::make_shared<const std::vector<ViewMatch>>(FindInText(*text, needle, sensitivity, control));
            return [this, hits] {
                findHits_ = hits;
                Edit->SetFindMarks(ViewerMarks(hits, kFindColour));
                // A list that reaches kFindLimit is told as the first hits and not as the total,
                // even if the text holds exactly that many.
                FindResult->setText(hits->empty() ? QStringLiteral("Nicht gefunden")
                                    : hits->size() >= kFindLimit
                                        ? QStringLiteral("Die ersten %1 Treffer").arg(hits->size())
                                        : QStringLiteral("%1 Treffer").arg(hits->size()));
                // Carries out the step that StepFind put off while the search ran. The exchange
                // clears it first, so it is done once.
                const int step = std::exchange(pendingFindStep_, 0);
                if (step != 0) {
                    StepFind(step > 0);
                }
            };
        },
        [this](const std::exception_ptr& error) { FindResult->setText(ErrorText(error)); });
}

void TShowForm::FindNext() { StepFind(true); }

void TShowForm::FindPrevious() { StepFind(false); }

void TShowForm::StepFind(bool forward) {
    // Without a text to look for, F3 opens the bar and asks for one.
    if (FindEdit->text().isEmpty()) {
        OpenFindBar();
        return;
    }
    // The key is remembered until the hits are there; of several presses the last one counts, and
    // one step is made.
    if (findWork_->Running()) {
        pendingFindStep_ = forward ? 1 : -1;
        return;
    }
    if (!findHits_ || findHits_->empty()) {
        return;
    }
    const auto& hits = *findHits_;
    // Measured from the selection's start, so the hit now selected, whose offset equals c, is
    // passed over. With hits at 5, 40 and 90, a step forward from 40 gives the third; the next
    // finds none and wraps to the first.
    const std::uint64_t c = Text().Offset(Edit->SelectionStart());
    std::size_t k = 0;
    bool wrapped = false;
    if (forward) {
        const auto found = std::find_if(hits.begin(), hits.end(), [&](const ViewMatch& h) { return h.offset > c; });
        wrapped = found == hits.end();
        k = wrapped ? 0 : static_cast<std::size_t>(found - hits.begin());
    } else {
        const auto found = std::find_if(hits.rbegin(), hits.rend(), [&](const ViewMatch& h) { return h.offset < c; });
        wrapped = found == hits.rend();
        k = wrapped ? hits.size() - 1 : static_cast<std::size_t>(hits.rend() - found) - 1;
    }
    const std::uint64_t start = Text().StartPosition(hits[k].offset);
    // selected_ is left as it is: once the selection differs from it, SelectionStartOffset works
    // from the view, and the match buttons go on from this hit. The max keeps the end from lying
    // before the start.
    Edit->SetSelection(start, std::max(start, Text().EndPosition(hits[k].offset + hits[k].length)));
    // The current hit is a list of its own with one record, drawn apart from the marks of all the
    // hits.
    Edit->SetCurrentFind(std::make_shared<const std::vector<ViewMatch>>(1, hits[k]));
    FindResult->setText(
        QStringLiteral("Treffer %1 von %2%3")
            .arg(k + 1)
            .arg(hits.size())
            .arg(wrapped ? (forward ? QStringLiteral(", wieder von vorn") : QStringLiteral(", wieder vom Ende"))
                         : QString()));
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
    // Remembered so that text typed but not confirmed can be undone, and so that ShowContent can
    // return to this place after switching to or from the preview.
    shownIndex_ = shown;
    IndexEdit->setText(QStringLiteral("%1/%2").arg(shown).arg(n));
}

void TShowForm::PutCaret(std::uint64_t position) {
    Edit->SetCaret(position);
    // Anchor and position are read back from the view, so they equal what SelectionStartOffset
    // will compare them with.
    selected_ = Selected{Edit->Anchor(), Edit->Position(), Text().Offset(Edit->Position())};
}

void TShowForm::SelectRecord(std::size_t index) {
    // Needs a list and an index below its size; the callers check both.
    const auto& list = *matchList_;
    const std::uint64_t offset = list[index].offset;
    // Records may share an offset. The length is taken from the first of them, so each of these
    // selects the same stretch.
    const std::uint64_t length = list[FirstAtOffset(list, offset)].length;
    const std::uint64_t start = Text().StartPosition(offset);
    const std::uint64_t end = std::max(start, Text().EndPosition(offset + length));
    // The caret goes to the end, and the view scrolls it, and with it the
    // match, into sight.
    Edit->SetSelection(start, end);
    // Keeps the record's own offset, so that stepping on does not depend on turning a position
    // back into an offset.
    selected_ = Selected{start, end, offset};
}

std::uint64_t TShowForm::SelectionStartOffset() const {
    // An unchanged selection still belongs to the last PutCaret or SelectRecord, whose offset is
    // known. Once the user has clicked or a find step has moved it, the offset is worked out from
    // the view.
    if (Edit->Anchor() == selected_.anchor && Edit->Position() == selected_.position) {
        return selected_.offset;
    }
    return Text().Offset(Edit->SelectionStart());
}

const ViewerText& TShowForm::Text() const { return Edit->Text(); }

}  // namespace veradiroz::ui
