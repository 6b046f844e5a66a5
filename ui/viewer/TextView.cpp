/*
 * Paints a large read-only text one screenful at a time and turns keys, mouse and scroll bars into
 * caret and selection changes. Most caret moves end in SetSelection, which clamps to the text,
 * scrolls the caret into sight, restarts its blinking, repaints and tells the accessibility bus.
 * Painting and hit testing both start from TopLine and LeftColumn, which are read back from the
 * scroll bars, so the bars alone hold the scroll state. text_, the layouts and the bar ranges must
 * change together: a new text, font or size has to pass through UpdateScrollBars before positions
 * on screen mean anything.
 */
#include "viewer/TextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "viewer/ViewerAccessible.h"

namespace veradiroz::ui {

namespace {

// Positions the accessibility bus reads at once; a larger text is read
// from the top of the view on.
constexpr std::uint64_t kAccessiblePositions = std::uint64_t{1} << 20;
// Pixels between the viewport's edge and the text. Painting, PositionAt and PositionRect all use
// it, so a click lands on the character drawn there.
constexpr int kMargin = 4;
// The largest count a bar takes at one line or column a step; 2^30 stays well inside int.
constexpr std::uint64_t kMaxBar = std::uint64_t{1} << 30;

// Lines or columns per bar step, rounded up so that count / scale never exceeds kMaxBar: 2^30
// gives 1, 2^30 + 1 gives 2.
std::uint64_t Scale(std::uint64_t count) { return count <= kMaxBar ? 1 : (count + kMaxBar - 1) / kMaxBar; }

// Tests a single UTF-16 unit, so the halves of a surrogate pair do not count as part of a word.
bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

}  // namespace

// Starts with an empty ViewerText, so text_ is never null and the other methods use it unchecked.
TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent), text_(std::make_shared<ViewerText>()) {
    layouts_.SetText(text_.get());
    // Carets, clicks and bars all compute x as column times one width, which needs a fixed-pitch
    // font; the size is taken from the widget's own font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font().pointSizeF());
    setFont(fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // With both bars always shown, a new range cannot make a bar appear and change the viewport
    // size the range was computed from.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Called directly so that metrics and ranges are set even if setFont changed nothing and sent
    // no FontChange.
    UpdateMetrics();
    InstallViewerAccessibility();
}

TextView::~TextView() = default;

// Null stands for an empty text. The steps run from the text outwards: the layouts get the new
// text before the bars are ranged, and the bus is told last, because its window is computed from
// the layouts and the scroll position.
void TextView::SetText(std::shared_ptr<const ViewerText> text, ViewerMarks marks) {
    text_ = text != nullptr ? std::move(text) : std::make_shared<ViewerText>();
    renderer_.SetMarks(std::move(marks));
    // This also clears the current find, whose offsets belong to the old text.
    renderer_.SetFindMarks(ViewerMarks());
    // Accessible() recognises its cached window by the text's address, and a new text may be
    // allocated where a freed one was. Dropping the window here rules out a false match.
    accessible_ = AccessibleWindow();
    layouts_.SetText(text_.get());
    anchor_ = position_ = 0;
    wantedColumn_ = 0;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
    TellAccessibility();
}

void TextView::SetFindMarks(ViewerMarks marks) {
    renderer_.SetFindMarks(std::move(marks));
    viewport()->update();
}

void TextView::SetCurrentFind(std::shared_ptr<const std::vector<ViewMatch>> current) {
    renderer_.SetCurrentFind(ViewerMarks(std::move(current), kCurrentFindColour));
    viewport()->update();
}

QString TextView::PlainText() const { return text_->Text(0, text_->DocumentLength()); }

QString TextView::SelectedText() const { return text_->Text(SelectionStart(), SelectionEnd()); }

// The document's length itself is a valid position: the caret after the last character.
void TextView::SetSelection(std::uint64_t anchor, std::uint64_t position) {
    const std::uint64_t end = text_->DocumentLength();
    anchor_ = std::min(anchor, end);
    position_ = std::min(position, end);
    // Each caret move sets a new wanted column; MoveCaret puts the old one back for vertical
    // moves.
    wantedColumn_ = static_cast<double>(layouts_.ColumnOfPosition(position_));
    // Scrolling comes before TellAccessibility, since for a large text the accessible window
    // depends on the top line.
    EnsureVisible(position_);
    RestartBlink();
    viewport()->update();
    TellAccessibility();
}

// Sets the fields without SetSelection, so that the view stays where it is instead of jumping to
// the end of the text.
void TextView::SelectAll() {
    anchor_ = 0;
    position_ = text_->DocumentLength();
    viewport()->update();
    TellAccessibility();
}

// Without a selection the clipboard keeps what it holds.
void TextView::Copy() const {
    if (HasSelection()) {
        QGuiApplication::clipboard()->setText(SelectedText());
    }
}

// Marks are stored in the offsets LineOffset counts in, not in the positions of LineStart.
// Subtracting the line's offset makes them relative to the line: with the line at 100, a mark at
// 105 becomes 5.
std::vector<ViewerMarks::Range> TextView::LineFindMarks(std::uint64_t line) const {
    const std::uint64_t offset = text_->LineOffset(line);
    std::vector<ViewerMarks::Range> ranges = renderer_.FindMarks().In(offset, offset + text_->LineLength(line));
    for (auto& range : ranges) {
        range.offset -= offset;
    }
    return ranges;
}

std::vector<ViewerMarks::Range> TextView::LineMarks(std::uint64_t line) const {
    const std::uint64_t offset = text_->LineOffset(line);
    std::vector<ViewerMarks::Range> ranges = renderer_.Marks().In(offset, offset + text_->LineLength(line));
    for (auto& range : ranges) {
        range.offset -= offset;
    }
    return ranges;
}

std::uint64_t TextView::TopLine() const {
    return static_cast<std::uint64_t>(verticalScrollBar()->value()) * lineScale_;
}

std::uint64_t TextView::LeftColumn() const {
    return static_cast<std::uint64_t>(horizontalScrollBar()->value()) * columnScale_;
}

// Points above the text count as row 0 and points below it as the last line, which needs
// LineCount() to be at least 1. The column stays fractional for PositionAtColumn to resolve: at 8
// pixels a column and left column 10, x = 24 gives 12.5.
std::uint64_t TextView::PositionAt(QPoint point) const {
    const int row = std::max(0, point.y() - kMargin) / lineHeight_;
    const std::uint64_t line = std::min(TopLine() + static_cast<std::uint64_t>(row), text_->LineCount() - 1);
    const double column = (point.x() - kMargin) / columnWidth_ + static_cast<double>(LeftColumn());
    return layouts_.PositionAtColumn(line, column);
}

// At a line's start the step goes over the line end, which is one position. Elsewhere it takes the
// byte before the caret and goes to the start of that byte's character: after a three-byte
// character at bytes 4 to 6, byte 6 leads back to 4.
std::uint64_t TextView::CharacterBefore(std::uint64_t position) const {
    if (position == 0) {
        return 0;
    }
    const std::uint64_t line = text_->LineOfPosition(position);
    const std::uint64_t start = text_->LineStart(line);
    if (position == start) {
        return position - 1;
    }
    const std::uint64_t byte = position - start - 1;
    return start + text_->Codec().CharacterStart(text_->LineBytes(line), static_cast<std::size_t>(byte));
}

std::uint64_t TextView::CharacterAfter(std::uint64_t position) const {
    const std::uint64_t line = text_->LineOfPosition(position);
    const std::uint64_t start = text_->LineStart(line);
    const std::uint64_t length = text_->LineLength(line);
    // At the line's end the step crosses the one position of the line end, or stays put at the end
    // of the document.
    if (position - start >= length) {
        return std::min(position + 1, text_->DocumentLength());
    }
    std::uint64_t next = position + 1;
    // Advances until a byte is the start of its own character. The length test comes first, so
    // CharacterStart is not asked about a byte past the line.
    while (next - start < length &&
           start + text_->Codec().CharacterStart(text_->LineBytes(line), static_cast<std::size_t>(next - start)) !=
               next) {
        ++next;
    }
    return next;
}

// Decodes only the piece that was hit and up to two on either side, then widens from the hit byte
// in both directions. This keeps a double click cheap on a very long line.
void TextView::SelectWordAt(std::uint64_t position) {
    const std::uint64_t line = text_->LineOfPosition(position);
    const std::uint64_t start = text_->LineStart(line);
    const std::uint64_t length = text_->LineLength(line);
    const std::uint64_t byte = position - start;
    // A word longer than a few pieces is selected in part.
    const std::uint64_t from =
        layouts_.PieceByteStart(line, layouts_.PieceOfByte(line, byte) > 1 ? layouts_.PieceOfByte(line, byte) - 2 : 0);
    // The index can lie beyond the line's last piece, so PieceByteStart has to accept that.
    const std::uint64_t to = layouts_.PieceByteStart(line, layouts_.PieceOfByte(line, byte) + 3);
    QString characters;
    std::vector<std::uint32_t> unitOfByte;
    text_->Codec().Decode(text_->LineBytes(line).substr(from, to - from), characters, &unitOfByte);
    // A hit past the line's last character only places the caret; this must be ruled out before
    // unitOfByte is indexed.
    if (characters.isEmpty() || byte >= length) {
        SetSelection(position, position);
        return;
    }
    const auto at = static_cast<std::size_t>(byte - from);
    if (!IsWordCharacter(characters[unitOfByte[at]])) {
        SetSelection(position, CharacterAfter(position));
        return;
    }
    // The walk goes by bytes but tests the unit each byte decodes to, so all bytes of a multi-byte
    // character are taken together. In "ab_c d", a hit on byte 2 gives first 0 and last 4, which
    // selects "ab_c".
    std::size_t first = at;
    while (first > 0 && IsWordCharacter(characters[unitOfByte[first - 1]])) {
        --first;
    }
    std::size_t last = at;
    while (last < unitOfByte.size() && IsWordCharacter(characters[unitOfByte[last]])) {
        ++last;
    }
    SetSelection(start + from + first, start + from + last);
}

// Counts whole rows only, and at least one so that paging always moves: 404 pixels at 16 a line
// give (404 - 4) / 16 = 25.
int TextView::VisibleRows() const { return std::max(1, (viewport()->height() - kMargin) / lineHeight_); }

int TextView::VisibleColumns() const {
    return std::max(1, static_cast<int>((viewport()->width() - 2 * kMargin) / columnWidth_));
}

// Width and height are kept at 1 or more because both are divisors elsewhere. The bars come last,
// as their ranges depend on the new metrics.
void TextView::UpdateMetrics() {
    const QFontMetricsF metrics(font());
    columnWidth_ = std::max(1.0, metrics.horizontalAdvance(u'x'));
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.height())));
    layouts_.SetFont(font());
    UpdateScrollBars();
}

void TextView::UpdateScrollBars() {
    const std::uint64_t lines = text_->LineCount();
    const auto rows = static_cast<std::uint64_t>(VisibleRows());
    lineScale_ = Scale(lines);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, static_cast<int>((lines > rows ? lines - rows : 0) / lineScale_ +
                                           ((lines > rows && (lines - rows) % lineScale_ != 0) ? 1 : 0)));
    vertical->setPageStep(static_cast<int>(std::max<std::uint64_t>(1, rows / lineScale_)));
    vertical->setSingleStep(1);

    // One column more than the widest line, for the caret after its end.
    const std::uint64_t columns = text_->MaxColumns() + 1;
    const auto shown = static_cast<std::uint64_t>(VisibleColumns());
    columnScale_ = Scale(columns);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, static_cast<int>((columns > shown ? columns - shown : 0) / columnScale_ +
                                             ((columns > shown && (columns - shown) % columnScale_ != 0) ? 1 : 0)));
    horizontal->setPageStep(static_cast<int>(std::max<std::uint64_t>(1, shown / columnScale_)));
    // Four columns a step, fewer as the scale grows, but at least one bar step: a scale of 2 gives
    // 2, a scale of 5 gives 1.
    horizontal->setSingleStep(std::max(1, static_cast<int>(4 / columnScale_)));
}

void TextView::EnsureVisible(std::uint64_t position) {
    const std::uint64_t line = text_->LineOfPosition(position);
    const auto rows = static_cast<std::uint64_t>(VisibleRows());
    std::uint64_t top = TopLine();
    if (line < top) {
        top = line;
    } else if (line >= top + rows) {
        top = line - rows + 1;
    }
    // Round towards the line, so that it stays in sight when a step of the
    // bar is several lines.
    QScrollBar* vertical = verticalScrollBar();
    const auto topValue = static_cast<int>((top + (line > top ? lineScale_ - 1 : 0)) / lineScale_);
    vertical->setValue(std::min(topValue, static_cast<int>(line / lineScale_)));

    const std::uint64_t column = layouts_.ColumnOfPosition(position);
    const auto shown = static_cast<std::uint64_t>(VisibleColumns());
    std::uint64_t left = LeftColumn();
    if (column < left) {
        // Some text before the caret stays in sight, as an editor keeps it.
        left = column - std::min(column, shown / 4);
    } else if (column >= left + shown) {
        // Leaves up to a quarter of the width free after the caret, so that typing along the line
        // does not scroll at each step. With 80 columns shown from 0, column 100 gives 21 + 20 =
        // 41, and column 85 gives 6 + 6 = 12.
        left = column - shown + 1 + std::min(shown / 4, column - shown + 1);
    }
    horizontalScrollBar()->setValue(static_cast<int>((left + columnScale_ - 1) / columnScale_));
}

// SetSelection overwrites wantedColumn_, so it is saved first. Going down from column 50 over a
// line of 10 columns then returns to column 50 on the next long line.
void TextView::MoveCaret(std::uint64_t position, bool keepAnchor, bool keepColumn) {
    const double wanted = wantedColumn_;
    SetSelection(keepAnchor ? anchor_ : position, position);
    if (keepColumn) {
        wantedColumn_ = wanted;
    }
}

// Shows the caret at once and starts a fresh half period, so it does not vanish while it is being
// moved. A flash time below 2 means a steady caret; halving it would give a timer of 0 ms.
void TextView::RestartBlink() {
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash >= 2) {
        blinkTimer_.start(flash / 2, this);
    } else {
        blinkTimer_.stop();
    }
}

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, palette().brush(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));

    const bool showSelection = hasFocus() && HasSelection();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Active, QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::Active, QPalette::HighlightedText));

    const std::uint64_t top = TopLine();
    const std::uint64_t left = LeftColumn();
    // VisibleColumns leaves out the margins and any partly visible column; two more cover what
    // shows there.
    const auto columns = static_cast<std::uint64_t>(VisibleColumns()) + 2;
    const std::uint64_t lines = text_->LineCount();
    const int firstRow = std::max(0, (area.top() - kMargin) / lineHeight_);
    const int lastRow = (area.bottom() - kMargin) / lineHeight_;
    // Subtracts as doubles because a piece may start left of the view, where unsigned numbers
    // would wrap.
    const auto xOf = [&](std::uint64_t column) {
        return kMargin + (static_cast<double>(column) - static_cast<double>(left)) * columnWidth_;
    };
    for (int row = firstRow; row <= lastRow && top + static_cast<std::uint64_t>(row) < lines; ++row) {
        const std::uint64_t line = top + static_cast<std::uint64_t>(row);
        const double y = kMargin + row * lineHeight_;
        const std::uint64_t lineStart = text_->LineStart(line);
        const std::uint64_t count = layouts_.PieceCount(line);
        // Begins at the piece holding the left column and stops past the right edge, so the cost
        // depends on the screen and not on the line's length.
        for (std::uint64_t piece = layouts_.PieceOfColumn(line, left); piece < count; ++piece) {
            if (layouts_.PieceStartColumn(line, piece) >= left + columns) {
                break;
            }
            const LayoutCache::Shaped& shaped = layouts_.Layout(line, piece);
            const TextPiece& p = shaped.piece;
            std::optional<TextRenderer::ByteRange> selection;
            // Both ranges are half-open, so merely touching is no overlap. The test also ensures
            // SelectionEnd() lies past lineStart, which keeps the subtraction below from wrapping.
            // For a line at 100 and a selection from 90 to 110, the piece gets bytes 0 to 10.
            if (showSelection && SelectionStart() < lineStart + p.byteEnd && lineStart + p.byteStart < SelectionEnd()) {
                selection = TextRenderer::ByteRange{std::max(SelectionStart(), lineStart) - lineStart,
                                                    std::min(SelectionEnd() - lineStart, p.byteEnd)};
            }
            const QList<QTextLayout::FormatRange> formats =
                renderer_.Formats(p, text_->LineOffset(line), selection, selected);
            shaped.layout.draw(&painter, QPointF(xOf(p.startColumn), y), formats);
        }
        // A selected line end shows as a column of selection after the line.
        const std::uint64_t lineEnd = lineStart + text_->LineLength(line);
        // The last line has no line end to show. On an empty line this block is the only sign that
        // it is selected.
        if (showSelection && line + 1 < lines && SelectionStart() <= lineEnd && lineEnd < SelectionEnd()) {
            painter.fillRect(QRectF(xOf(layouts_.LineColumns(line)), y, columnWidth_, lineHeight_),
                             selected.background());
        }
    }

    if (hasFocus() && caretShown_) {
        const std::uint64_t line = text_->LineOfPosition(position_);
        // The first test also guards the unsigned line - top below.
        if (line >= top && line < top + static_cast<std::uint64_t>(lastRow + 1)) {
            const double x = xOf(layouts_.ColumnOfPosition(position_));
            const double y = kMargin + static_cast<double>(line - top) * lineHeight_;
            painter.fillRect(QRectF(x, y, 1, lineHeight_), palette().color(QPalette::Text));
        }
    }
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// The deltas are in bar steps, which may be several lines each, not in pixels, so everything is
// repainted.
void TextView::scrollContentsBy(int, int) { viewport()->update(); }

void TextView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        Copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    const bool keep = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    const std::uint64_t line = text_->LineOfPosition(position_);
    const auto rows = static_cast<std::uint64_t>(VisibleRows());
    // Vertical moves aim at wantedColumn_ and keep it; a target past the end becomes the last
    // line.
    const auto toLine = [&](std::uint64_t target) {
        const std::uint64_t to = std::min(target, text_->LineCount() - 1);
        MoveCaret(layouts_.PositionAtColumn(to, wantedColumn_), keep, true);
    };
    switch (event->key()) {
    case Qt::Key_Left:
        // Without Shift, Left and Right first collapse a selection to its near end instead of
        // stepping from the caret.
        MoveCaret(HasSelection() && !keep ? SelectionStart() : CharacterBefore(position_), keep);
        break;
    case Qt::Key_Right:
        MoveCaret(HasSelection() && !keep ? SelectionEnd() : CharacterAfter(position_), keep);
        break;
    case Qt::Key_Up:
        if (control) {
            // Scrolls alone; the caret stays where it is, even out of sight.
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return;
        }
        toLine(line > 0 ? line - 1 : 0);
        break;
    case Qt::Key_Down:
        if (control) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return;
        }
        toLine(line + 1);
        break;
    case Qt::Key_PageUp:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        toLine(line - std::min(line, rows));
        break;
    case Qt::Key_PageDown:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        toLine(line + rows);
        break;
    case Qt::Key_Home:
        MoveCaret(control ? 0 : text_->LineStart(line), keep);
        break;
    case Qt::Key_End:
        MoveCaret(control ? text_->DocumentLength() : text_->LineStart(line) + text_->LineLength(line), keep);
        break;
    default:
        // Keys that would edit do nothing; the rest go to the window.
        if (!event->text().isEmpty() && !control && event->text().front().isPrint()) {
            return;
        }
        event->ignore();
        return;
    }
}

void TextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    selecting_ = true;
    MoveCaret(PositionAt(event->position().toPoint()), (event->modifiers() & Qt::ShiftModifier) != 0);
}

// Scrolls first and then asks PositionAt, so the selection reaches into the line or columns just
// revealed. The point is clamped to the viewport, since the scrolling already accounts for the
// part outside.
void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || (event->buttons() & Qt::LeftButton) == 0) {
        return;
    }
    const QPoint inside(std::clamp(event->position().toPoint().x(), 0, viewport()->width() - 1),
                        std::clamp(event->position().toPoint().y(), 0, viewport()->height() - 1));
    // Dragging past an edge scrolls on, a line or a few columns a move.
    if (event->position().y() < 0) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->position().y() >= viewport()->height()) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    if (event->position().x() < 0) {
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->position().x() >= viewport()->width()) {
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    MoveCaret(PositionAt(inside), true);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Where the platform has a separate mouse selection, as X11 does, a finished drag fills
        // it; a plain click leaves it alone.
        if (HasSelection() && clipboard->supportsSelection()) {
            clipboard->setText(SelectedText(), QClipboard::Selection);
        }
    }
}

// Leaves selecting_ unset, so moving the mouse before the button is released does not disturb the
// chosen word.
void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SelectWordAt(PositionAt(event->position().toPoint()));
    }
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("&Kopieren"), this, &TextView::Copy);
    // The menu and its actions live only for this call; at other times keyPressEvent handles these
    // keys.
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(HasSelection());
    menu.addSeparator();
    QAction* all = menu.addAction(QStringLiteral("Alles markieren"), this, &TextView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blinkTimer_.stop();
    // Repaints because both the caret and the selection are drawn only with the focus.
    viewport()->update();
}

void TextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blinkTimer_.timerId()) {
        caretShown_ = !caretShown_;
        viewport()->update();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void TextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
    }
}

// Up to 2^20 positions the window is the whole text. Beyond that it starts at the top line's
// start, or, if the view is over 2^19 positions into that line, 2^18 before the left edge: at
// 1000000 it starts at 737856. That start is then moved back to a character's first byte.
const TextView::AccessibleWindow& TextView::Accessible() const {
    std::uint64_t from = 0;
    const std::uint64_t length = text_->DocumentLength();
    if (length > kAccessiblePositions) {
        const std::uint64_t top = TopLine();
        from = layouts_.PositionAtColumn(top, static_cast<double>(LeftColumn()));
        const std::uint64_t lineStart = text_->LineStart(top);
        from = from - lineStart <= kAccessiblePositions / 2 ? lineStart : from - kAccessiblePositions / 4;
        from = lineStart +
               text_->Codec().CharacterStart(text_->LineBytes(top), static_cast<std::size_t>(from - lineStart));
    }
    // The window is rebuilt only for another text or start, so caret moves without scrolling reuse
    // it.
    if (accessible_.source == text_.get() && accessible_.from == from) {
        return accessible_;
    }
    accessible_ = MakeAccessibleWindow(*text_, from, kAccessiblePositions);
    return accessible_;
}

// In viewport coordinates, and possibly outside the viewport: the differences are taken as doubles
// so that positions above or left of the view come out negative.
QRect TextView::PositionRect(std::uint64_t position) const {
    const std::uint64_t line = text_->LineOfPosition(position);
    const double x =
        kMargin +
        (static_cast<double>(layouts_.ColumnOfPosition(position)) - static_cast<double>(LeftColumn())) * columnWidth_;
    const double y = kMargin + (static_cast<double>(line) - static_cast<double>(TopLine())) * lineHeight_;
    return QRect(static_cast<int>(x), static_cast<int>(y), std::max(1, static_cast<int>(columnWidth_)), lineHeight_);
}

void TextView::TellAccessibility() {
    // Leaves early when no assistive client listens, as building the window may decode up to 2^20
    // positions.
    if (!QAccessible::isActive()) {
        return;
    }
    const AccessibleWindow& window = Accessible();
    // The events carry character indexes into the window's text, not positions, so each value goes
    // through CharacterOf.
    QAccessibleTextSelectionEvent selection(this, window.CharacterOf(SelectionStart()),
                                            window.CharacterOf(SelectionEnd()));
    selection.setCursorPosition(window.CharacterOf(position_));
    QAccessible::updateAccessibility(&selection);
    QAccessibleTextCursorEvent cursor(this, window.CharacterOf(position_));
    QAccessible::updateAccessibility(&cursor);
}

}  // namespace veradiroz::ui
