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

#include "viewer/ViewerAccessible.h"

namespace veradiroz::ui {

namespace {

// Positions the accessibility bus reads at once; a larger text is read
// from the top of the view on.
constexpr std::uint64_t kAccessiblePositions = std::uint64_t{1} << 20;
// Bytes a piece of a line holds: a screen's width or two.
constexpr std::uint64_t kPieceBytes = 256;
// Shaped pieces kept, counted in characters: several screens.
constexpr int kShapedCharacters = 1 << 17;
// Lines whose piece columns are kept.
constexpr std::size_t kColumnLines = 64;
constexpr int kMargin = 4;
constexpr std::uint64_t kMaxBar = std::uint64_t{1} << 30;

std::uint64_t Scale(std::uint64_t count) { return count <= kMaxBar ? 1 : (count + kMaxBar - 1) / kMaxBar; }

// Control characters are drawn as their pictures, so that every character
// shows and takes its column.
char16_t Shown(char16_t c) {
    if (c < 0x20) {
        return static_cast<char16_t>(0x2400 + c);
    }
    if (c == 0x7F) {
        return u'\u2421';
    }
    if (c >= 0x80 && c < 0xA0) {
        return u'\uFFFD';
    }
    return c;
}

bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

}  // namespace

struct TextView::ShapedPiece {
    Piece piece;
    QTextLayout layout;
};

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent), text_(std::make_shared<ViewerText>()) {
    shaped_.setMaxCost(kShapedCharacters);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font().pointSizeF());
    setFont(fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    UpdateMetrics();
    InstallViewerAccessibility();
}

TextView::~TextView() = default;

void TextView::SetText(std::shared_ptr<const ViewerText> text, ViewerMarks marks) {
    text_ = text != nullptr ? std::move(text) : std::make_shared<ViewerText>();
    marks_ = std::move(marks);
    findMarks_ = ViewerMarks();
    currentFind_ = ViewerMarks();
    accessible_ = AccessibleWindow();
    shaped_.clear();
    pieceColumns_.clear();
    anchor_ = position_ = 0;
    wantedColumn_ = 0;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
    TellAccessibility();
}

void TextView::SetFindMarks(ViewerMarks marks) {
    findMarks_ = std::move(marks);
    currentFind_ = ViewerMarks();
    shaped_.clear();
    viewport()->update();
}

void TextView::SetCurrentFind(std::shared_ptr<const std::vector<ViewMatch>> current) {
    currentFind_ = ViewerMarks(std::move(current), kCurrentFindColour);
    shaped_.clear();
    viewport()->update();
}

QString TextView::PlainText() const { return text_->Text(0, text_->DocumentLength()); }

QString TextView::SelectedText() const { return text_->Text(SelectionStart(), SelectionEnd()); }

void TextView::SetSelection(std::uint64_t anchor, std::uint64_t position) {
    const std::uint64_t end = text_->DocumentLength();
    anchor_ = std::min(anchor, end);
    position_ = std::min(position, end);
    wantedColumn_ = static_cast<double>(ColumnOfPosition(position_));
    EnsureVisible(position_);
    RestartBlink();
    viewport()->update();
    TellAccessibility();
}

void TextView::SelectAll() {
    anchor_ = 0;
    position_ = text_->DocumentLength();
    viewport()->update();
    TellAccessibility();
}

void TextView::Copy() const {
    if (HasSelection()) {
        QGuiApplication::clipboard()->setText(SelectedText());
    }
}

std::vector<ViewerMarks::Range> TextView::LineFindMarks(std::uint64_t line) const {
    const std::uint64_t offset = text_->LineOffset(line);
    std::vector<ViewerMarks::Range> ranges = findMarks_.In(offset, offset + text_->LineLength(line));
    for (auto& range : ranges) {
        range.offset -= offset;
    }
    return ranges;
}

std::vector<ViewerMarks::Range> TextView::LineMarks(std::uint64_t line) const {
    const std::uint64_t offset = text_->LineOffset(line);
    std::vector<ViewerMarks::Range> ranges = marks_.In(offset, offset + text_->LineLength(line));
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

std::uint64_t TextView::PieceCount(std::uint64_t line) const {
    return std::max<std::uint64_t>(1, (text_->LineLength(line) + kPieceBytes - 1) / kPieceBytes);
}

std::uint64_t TextView::PieceByteStart(std::uint64_t line, std::uint64_t piece) const {
    const std::uint64_t length = text_->LineLength(line);
    const std::uint64_t cut = std::min(piece * kPieceBytes, length);
    if (cut == 0 || cut == length) {
        return cut;
    }
    return text_->Codec().CharacterStart(text_->LineBytes(line), static_cast<std::size_t>(cut));
}

std::uint64_t TextView::PieceOfByte(std::uint64_t line, std::uint64_t byte) const {
    const std::uint64_t count = PieceCount(line);
    std::uint64_t piece = std::min(byte / kPieceBytes, count - 1);
    if (piece > 0 && PieceByteStart(line, piece) > byte) {
        --piece;
    }
    return piece;
}

const std::vector<std::uint64_t>& TextView::PieceColumns(std::uint64_t line) const {
    auto found = pieceColumns_.find(line);
    if (found != pieceColumns_.end()) {
        return found->second;
    }
    if (pieceColumns_.size() >= kColumnLines) {
        pieceColumns_.clear();
    }
    // Counting columns reads the bytes for tabs; nothing is decoded.
    const std::string_view bytes = text_->LineBytes(line);
    const std::uint64_t count = PieceCount(line);
    std::vector<std::uint64_t> columns;
    columns.reserve(count + 1);
    columns.push_back(0);
    for (std::uint64_t piece = 0; piece < count; ++piece) {
        const std::uint64_t from = PieceByteStart(line, piece);
        const std::uint64_t to = PieceByteStart(line, piece + 1);
        columns.push_back(text_->Codec().EndColumn(bytes.substr(from, to - from), columns.back()));
    }
    return pieceColumns_.emplace(line, std::move(columns)).first->second;
}

std::uint64_t TextView::PieceStartColumn(std::uint64_t line, std::uint64_t piece) const {
    return piece == 0 ? 0 : PieceColumns(line)[piece];
}

std::uint64_t TextView::LineColumns(std::uint64_t line) const {
    if (PieceCount(line) == 1) {
        return text_->Codec().EndColumn(text_->LineBytes(line), 0);
    }
    return PieceColumns(line).back();
}

std::uint64_t TextView::PieceOfColumn(std::uint64_t line, std::uint64_t column) const {
    if (PieceCount(line) == 1) {
        return 0;
    }
    const auto& columns = PieceColumns(line);
    // The last piece that starts at or before column; columns.back() is the end.
    const auto after = std::upper_bound(columns.begin(), columns.end() - 1, column);
    return static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(after - columns.begin() - 1, 0));
}

TextView::Piece TextView::MakePiece(std::uint64_t line, std::uint64_t piece) const {
    Piece result;
    result.byteStart = PieceByteStart(line, piece);
    result.byteEnd = PieceByteStart(line, piece + 1);
    result.startColumn = PieceStartColumn(line, piece);
    const std::string_view bytes = text_->LineBytes(line).substr(result.byteStart, result.byteEnd - result.byteStart);

    QString characters;
    std::vector<std::uint32_t> unitOfByte;
    unitOfByte.reserve(bytes.size());
    text_->Codec().Decode(bytes, characters, &unitOfByte);

    std::vector<std::uint32_t> columnOfUnit;
    columnOfUnit.reserve(static_cast<std::size_t>(characters.size()) + 1);
    result.shown.reserve(characters.size());
    for (const QChar c : characters) {
        columnOfUnit.push_back(static_cast<std::uint32_t>(result.shown.size()));
        if (c == u'\t') {
            const std::uint64_t column = result.startColumn + static_cast<std::uint64_t>(result.shown.size());
            const std::uint64_t stop = (column / kTabColumns + 1) * kTabColumns;
            result.shown.append(QString(static_cast<qsizetype>(stop - column), u' '));
        } else {
            result.shown.append(QChar(Shown(c.unicode())));
        }
    }
    columnOfUnit.push_back(static_cast<std::uint32_t>(result.shown.size()));
    result.columnOfByte.reserve(bytes.size() + 1);
    for (const std::uint32_t unit : unitOfByte) {
        result.columnOfByte.push_back(columnOfUnit[unit]);
    }
    result.columnOfByte.push_back(columnOfUnit.back());
    return result;
}

TextView::ShapedPiece& TextView::Shaped(std::uint64_t line, std::uint64_t piece) {
    const PieceKey key{line, piece};
    if (ShapedPiece* found = shaped_.object(key)) {
        return *found;
    }
    auto shaped = std::make_unique<ShapedPiece>();
    shaped->piece = MakePiece(line, piece);
    const Piece& p = shaped->piece;

    QTextCharFormat red;
    red.setForeground(marks_.Colour());
    QTextCharFormat found;
    found.setBackground(kFindColour);
    QTextCharFormat current;
    current.setBackground(kCurrentFindColour);
    QList<QTextLayout::FormatRange> formats;
    const std::uint64_t offset = text_->LineOffset(line) + p.byteStart;
    const auto add = [&](const ViewerMarks& marks, const QTextCharFormat& format) {
        for (const auto& mark : marks.In(offset, offset + (p.byteEnd - p.byteStart))) {
            const std::uint32_t from = p.columnOfByte[mark.offset - offset];
            const std::uint32_t to = p.columnOfByte[mark.offset - offset + mark.length];
            formats.append({static_cast<int>(from), static_cast<int>(to - from), format});
        }
    };
    add(findMarks_, found);
    add(currentFind_, current);
    add(marks_, red);

    QTextLayout& layout = shaped->layout;
    layout.setText(p.shown);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid()) {
        textLine.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    ++layoutsMade_;
    charactersLaidOut_ += static_cast<std::uint64_t>(p.shown.size());

    const int cost = static_cast<int>(p.shown.size()) + 1;
    ShapedPiece* kept = shaped.release();
    shaped_.insert(key, kept, cost);
    return *kept;
}

std::uint64_t TextView::ColumnOfPosition(std::uint64_t position) const {
    const std::uint64_t line = text_->LineOfPosition(position);
    const std::uint64_t byte = std::min(position - text_->LineStart(line), text_->LineLength(line));
    const Piece piece = MakePiece(line, PieceOfByte(line, byte));
    return piece.startColumn + piece.columnOfByte[byte - piece.byteStart];
}

std::uint64_t TextView::PositionAtColumn(std::uint64_t line, double column) const {
    const auto whole = static_cast<std::uint64_t>(std::max(0.0, column));
    const Piece piece = MakePiece(line, PieceOfColumn(line, whole));
    const double inPiece = column - static_cast<double>(piece.startColumn);
    const auto& columns = piece.columnOfByte;
    std::size_t byte = columns.size() - 1;
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
        // A click on the right half of a character puts the caret after it.
        if (columns[i + 1] != columns[i] && inPiece < (columns[i] + columns[i + 1]) / 2.0) {
            byte = i;
            break;
        }
    }
    return text_->LineStart(line) + piece.byteStart + byte;
}

std::uint64_t TextView::PositionAt(QPoint point) const {
    const int row = std::max(0, point.y() - kMargin) / lineHeight_;
    const std::uint64_t line = std::min(TopLine() + static_cast<std::uint64_t>(row), text_->LineCount() - 1);
    const double column = (point.x() - kMargin) / columnWidth_ + static_cast<double>(LeftColumn());
    return PositionAtColumn(line, column);
}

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
    if (position - start >= length) {
        return std::min(position + 1, text_->DocumentLength());
    }
    std::uint64_t next = position + 1;
    while (next - start < length &&
           start + text_->Codec().CharacterStart(text_->LineBytes(line), static_cast<std::size_t>(next - start)) !=
               next) {
        ++next;
    }
    return next;
}

void TextView::SelectWordAt(std::uint64_t position) {
    const std::uint64_t line = text_->LineOfPosition(position);
    const std::uint64_t start = text_->LineStart(line);
    const std::uint64_t length = text_->LineLength(line);
    const std::uint64_t byte = position - start;
    // A word longer than a few pieces is selected in part.
    const std::uint64_t from = PieceByteStart(line, PieceOfByte(line, byte) > 1 ? PieceOfByte(line, byte) - 2 : 0);
    const std::uint64_t to = PieceByteStart(line, PieceOfByte(line, byte) + 3);
    QString characters;
    std::vector<std::uint32_t> unitOfByte;
    text_->Codec().Decode(text_->LineBytes(line).substr(from, to - from), characters, &unitOfByte);
    if (characters.isEmpty() || byte >= length) {
        SetSelection(position, position);
        return;
    }
    const auto at = static_cast<std::size_t>(byte - from);
    if (!IsWordCharacter(characters[unitOfByte[at]])) {
        SetSelection(position, CharacterAfter(position));
        return;
    }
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

int TextView::VisibleRows() const { return std::max(1, (viewport()->height() - kMargin) / lineHeight_); }

int TextView::VisibleColumns() const {
    return std::max(1, static_cast<int>((viewport()->width() - 2 * kMargin) / columnWidth_));
}

void TextView::UpdateMetrics() {
    const QFontMetricsF metrics(font());
    columnWidth_ = std::max(1.0, metrics.horizontalAdvance(u'x'));
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.height())));
    shaped_.clear();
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

    const std::uint64_t column = ColumnOfPosition(position);
    const auto shown = static_cast<std::uint64_t>(VisibleColumns());
    std::uint64_t left = LeftColumn();
    if (column < left) {
        // Some text before the caret stays in sight, as an editor keeps it.
        left = column - std::min(column, shown / 4);
    } else if (column >= left + shown) {
        left = column - shown + 1 + std::min(shown / 4, column - shown + 1);
    }
    horizontalScrollBar()->setValue(static_cast<int>((left + columnScale_ - 1) / columnScale_));
}

void TextView::MoveCaret(std::uint64_t position, bool keepAnchor, bool keepColumn) {
    const double wanted = wantedColumn_;
    SetSelection(keepAnchor ? anchor_ : position, position);
    if (keepColumn) {
        wantedColumn_ = wanted;
    }
}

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
    const auto columns = static_cast<std::uint64_t>(VisibleColumns()) + 2;
    const std::uint64_t lines = text_->LineCount();
    const int firstRow = std::max(0, (area.top() - kMargin) / lineHeight_);
    const int lastRow = (area.bottom() - kMargin) / lineHeight_;
    const auto xOf = [&](std::uint64_t column) {
        return kMargin + (static_cast<double>(column) - static_cast<double>(left)) * columnWidth_;
    };
    for (int row = firstRow; row <= lastRow && top + static_cast<std::uint64_t>(row) < lines; ++row) {
        const std::uint64_t line = top + static_cast<std::uint64_t>(row);
        const double y = kMargin + row * lineHeight_;
        const std::uint64_t lineStart = text_->LineStart(line);
        const std::uint64_t count = PieceCount(line);
        for (std::uint64_t piece = PieceOfColumn(line, left); piece < count; ++piece) {
            if (PieceStartColumn(line, piece) >= left + columns) {
                break;
            }
            ShapedPiece& shaped = Shaped(line, piece);
            const Piece& p = shaped.piece;
            QList<QTextLayout::FormatRange> selections;
            if (showSelection) {
                const std::uint64_t from = std::max(SelectionStart(), lineStart + p.byteStart);
                const std::uint64_t to = std::min(SelectionEnd(), lineStart + p.byteEnd);
                if (from < to) {
                    const std::uint32_t a = p.columnOfByte[from - lineStart - p.byteStart];
                    const std::uint32_t b = p.columnOfByte[to - lineStart - p.byteStart];
                    selections.append({static_cast<int>(a), static_cast<int>(b - a), selected});
                }
            }
            shaped.layout.draw(&painter, QPointF(xOf(p.startColumn), y), selections);
        }
        // A selected line end shows as a column of selection after the line.
        const std::uint64_t lineEnd = lineStart + text_->LineLength(line);
        if (showSelection && line + 1 < lines && SelectionStart() <= lineEnd && lineEnd < SelectionEnd()) {
            painter.fillRect(QRectF(xOf(LineColumns(line)), y, columnWidth_, lineHeight_), selected.background());
        }
    }

    if (hasFocus() && caretShown_) {
        const std::uint64_t line = text_->LineOfPosition(position_);
        if (line >= top && line < top + static_cast<std::uint64_t>(lastRow + 1)) {
            const double x = xOf(ColumnOfPosition(position_));
            const double y = kMargin + static_cast<double>(line - top) * lineHeight_;
            painter.fillRect(QRectF(x, y, 1, lineHeight_), palette().color(QPalette::Text));
        }
    }
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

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
    const auto toLine = [&](std::uint64_t target) {
        const std::uint64_t to = std::min(target, text_->LineCount() - 1);
        MoveCaret(PositionAtColumn(to, wantedColumn_), keep, true);
    };
    switch (event->key()) {
    case Qt::Key_Left:
        MoveCaret(HasSelection() && !keep ? SelectionStart() : CharacterBefore(position_), keep);
        break;
    case Qt::Key_Right:
        MoveCaret(HasSelection() && !keep ? SelectionEnd() : CharacterAfter(position_), keep);
        break;
    case Qt::Key_Up:
        if (control) {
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
        if (HasSelection() && clipboard->supportsSelection()) {
            clipboard->setText(SelectedText(), QClipboard::Selection);
        }
    }
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SelectWordAt(PositionAt(event->position().toPoint()));
    }
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("&Kopieren"), this, &TextView::Copy);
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

int TextView::AccessibleWindow::CharacterOf(std::uint64_t position) const {
    position = std::clamp(position, from, to);
    return static_cast<int>(unitOfPosition[position - from]);
}

std::uint64_t TextView::AccessibleWindow::PositionOf(int character) const {
    const auto unit = static_cast<std::uint32_t>(std::clamp<int>(character, 0, static_cast<int>(text.size())));
    return from + static_cast<std::uint64_t>(std::lower_bound(unitOfPosition.begin(), unitOfPosition.end(), unit) -
                                             unitOfPosition.begin());
}

const TextView::AccessibleWindow& TextView::Accessible() const {
    std::uint64_t from = 0;
    const std::uint64_t length = text_->DocumentLength();
    if (length > kAccessiblePositions) {
        const std::uint64_t top = TopLine();
        from = PositionAtColumn(top, static_cast<double>(LeftColumn()));
        const std::uint64_t lineStart = text_->LineStart(top);
        from = from - lineStart <= kAccessiblePositions / 2 ? lineStart : from - kAccessiblePositions / 4;
        from = lineStart +
               text_->Codec().CharacterStart(text_->LineBytes(top), static_cast<std::size_t>(from - lineStart));
    }
    if (accessible_.source == text_.get() && accessible_.from == from) {
        return accessible_;
    }
    AccessibleWindow window;
    window.source = text_.get();
    window.from = from;
    window.to = std::min(length, from + kAccessiblePositions);
    window.unitOfPosition.reserve(static_cast<std::size_t>(window.to - from) + 1);
    std::vector<std::uint32_t> unitOfByte;
    for (std::uint64_t line = text_->LineOfPosition(from); line < text_->LineCount(); ++line) {
        const std::uint64_t start = text_->LineStart(line);
        if (start > window.to) {
            break;
        }
        if (start > from) {
            window.unitOfPosition.push_back(static_cast<std::uint32_t>(window.text.size()));
            window.text += u'\n';
        }
        const std::uint64_t a = std::max(from, start) - start;
        const std::uint64_t b = std::min(window.to, start + text_->LineLength(line)) - start;
        if (a < b) {
            unitOfByte.clear();
            text_->Codec().Decode(text_->LineBytes(line).substr(a, b - a), window.text, &unitOfByte);
            window.unitOfPosition.insert(window.unitOfPosition.end(), unitOfByte.begin(), unitOfByte.end());
        }
    }
    window.unitOfPosition.push_back(static_cast<std::uint32_t>(window.text.size()));
    window.unitOfPosition.resize(static_cast<std::size_t>(window.to - from) + 1,
                                 static_cast<std::uint32_t>(window.text.size()));
    accessible_ = std::move(window);
    return accessible_;
}

QRect TextView::PositionRect(std::uint64_t position) const {
    const std::uint64_t line = text_->LineOfPosition(position);
    const double x =
        kMargin + (static_cast<double>(ColumnOfPosition(position)) - static_cast<double>(LeftColumn())) * columnWidth_;
    const double y = kMargin + (static_cast<double>(line) - static_cast<double>(TopLine())) * lineHeight_;
    return QRect(static_cast<int>(x), static_cast<int>(y), std::max(1, static_cast<int>(columnWidth_)), lineHeight_);
}

void TextView::TellAccessibility() {
    if (!QAccessible::isActive()) {
        return;
    }
    const AccessibleWindow& window = Accessible();
    QAccessibleTextSelectionEvent selection(this, window.CharacterOf(SelectionStart()),
                                            window.CharacterOf(SelectionEnd()));
    selection.setCursorPosition(window.CharacterOf(position_));
    QAccessible::updateAccessibility(&selection);
    QAccessibleTextCursorEvent cursor(this, window.CharacterOf(position_));
    QAccessible::updateAccessibility(&cursor);
}

}  // namespace veradiroz::ui
