// The viewer's text view: read-only, any size, drawn a screenful at a time.
//
// The view paints the lines that are on screen itself. A line is cut into
// pieces of a few hundred bytes; a piece is decoded and shaped when it first
// comes into sight and kept in a small cache, so a line of megabytes costs
// no more to show or scroll than a short one. Every character takes one
// column of a fixed-pitch font, so a column is found by counting, not by
// shaping what comes before it.
//
// Positions are those of ViewerText: the text's bytes with one position for
// each line end. The caret and the selection are an anchor and a position,
// as in a text editor; the selection is drawn only while the view has the
// focus.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QCache>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "viewer/ViewerMarks.h"
#include "viewer/ViewerText.h"

class QTextLayout;

namespace veradiroz::ui {

class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    // Shows text with marks, the caret at 0 and the view at the top left.
    void SetText(std::shared_ptr<const ViewerText> text, ViewerMarks marks = {});
    [[nodiscard]] const ViewerText& Text() const { return *text_; }
    [[nodiscard]] std::shared_ptr<const ViewerText> TextPointer() const { return text_; }

    // The whole text as it would be copied.
    [[nodiscard]] QString PlainText() const;

    [[nodiscard]] std::uint64_t Anchor() const { return anchor_; }
    [[nodiscard]] std::uint64_t Position() const { return position_; }
    [[nodiscard]] std::uint64_t SelectionStart() const { return std::min(anchor_, position_); }
    [[nodiscard]] std::uint64_t SelectionEnd() const { return std::max(anchor_, position_); }
    [[nodiscard]] bool HasSelection() const { return anchor_ != position_; }
    [[nodiscard]] QString SelectedText() const;

    // Selects from anchor to position (the caret) and scrolls the caret into
    // sight; both are clamped to the text.
    void SetSelection(std::uint64_t anchor, std::uint64_t position);
    void SetCaret(std::uint64_t position) { SetSelection(position, position); }
    void SelectAll();
    void Copy() const;

    // Places found by the find bar, drawn on a background of their own.
    void SetFindMarks(ViewerMarks marks);
    // The place found that the find bar went to, as a range of the viewer's
    // text; it stays marked while the focus is in the find bar.
    void SetCurrentFind(std::shared_ptr<const std::vector<ViewMatch>> current);
    [[nodiscard]] const ViewerMarks& Marks() const { return marks_; }

    // The red ranges of one line: start and length in the line's positions.
    [[nodiscard]] std::vector<ViewerMarks::Range> LineMarks(std::uint64_t line) const;
    [[nodiscard]] std::vector<ViewerMarks::Range> LineFindMarks(std::uint64_t line) const;

    // What the accessibility bus reads: the whole text, or for a large text
    // the part from the top of the view on. Character offsets are indexes
    // into text.
    struct AccessibleWindow {
        const ViewerText* source = nullptr;
        std::uint64_t from = 0;  // positions
        std::uint64_t to = 0;
        QString text;
        std::vector<std::uint32_t> unitOfPosition;  // for from..to
        [[nodiscard]] int CharacterOf(std::uint64_t position) const;
        [[nodiscard]] std::uint64_t PositionOf(int character) const;
    };
    [[nodiscard]] const AccessibleWindow& Accessible() const;
    // Positions as the accessibility bus sees them: clamped to the window.
    [[nodiscard]] QRect PositionRect(std::uint64_t position) const;
    [[nodiscard]] std::uint64_t PositionAtPoint(QPoint viewportPoint) const { return PositionAt(viewportPoint); }
    void ScrollTo(std::uint64_t position) { EnsureVisible(position); }

    // How much text has been shaped since the view was made.
    [[nodiscard]] std::uint64_t LayoutsMade() const { return layoutsMade_; }
    [[nodiscard]] std::uint64_t CharactersLaidOut() const { return charactersLaidOut_; }

    [[nodiscard]] std::uint64_t TopLine() const;
    [[nodiscard]] std::uint64_t LeftColumn() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A piece of a line as it is drawn: tabs spread to spaces, control
    // characters as their pictures.
    struct Piece {
        std::uint64_t byteStart = 0;  // in the line
        std::uint64_t byteEnd = 0;
        std::uint64_t startColumn = 0;  // in the line
        QString shown;
        // For every byte and the end: its column from startColumn.
        std::vector<std::uint32_t> columnOfByte;
    };
    struct PieceKey {
        std::uint64_t line;
        std::uint64_t piece;
        friend bool operator==(const PieceKey&, const PieceKey&) = default;
        friend size_t qHash(const PieceKey& key, size_t seed) noexcept { return qHashMulti(seed, key.line, key.piece); }
    };
    struct ShapedPiece;

    [[nodiscard]] std::uint64_t PieceCount(std::uint64_t line) const;
    [[nodiscard]] std::uint64_t PieceByteStart(std::uint64_t line, std::uint64_t piece) const;
    [[nodiscard]] std::uint64_t PieceOfByte(std::uint64_t line, std::uint64_t byte) const;
    [[nodiscard]] std::uint64_t PieceOfColumn(std::uint64_t line, std::uint64_t column) const;
    // Where each piece of a long line starts, in columns, and the line's end.
    [[nodiscard]] const std::vector<std::uint64_t>& PieceColumns(std::uint64_t line) const;
    [[nodiscard]] std::uint64_t PieceStartColumn(std::uint64_t line, std::uint64_t piece) const;
    [[nodiscard]] std::uint64_t LineColumns(std::uint64_t line) const;
    [[nodiscard]] Piece MakePiece(std::uint64_t line, std::uint64_t piece) const;
    [[nodiscard]] ShapedPiece& Shaped(std::uint64_t line, std::uint64_t piece);

    [[nodiscard]] std::uint64_t ColumnOfPosition(std::uint64_t position) const;
    [[nodiscard]] std::uint64_t PositionAtColumn(std::uint64_t line, double column) const;
    [[nodiscard]] std::uint64_t PositionAt(QPoint point) const;
    [[nodiscard]] std::uint64_t CharacterBefore(std::uint64_t position) const;
    [[nodiscard]] std::uint64_t CharacterAfter(std::uint64_t position) const;
    void SelectWordAt(std::uint64_t position);

    [[nodiscard]] int VisibleRows() const;
    [[nodiscard]] int VisibleColumns() const;
    void UpdateMetrics();
    void UpdateScrollBars();
    void EnsureVisible(std::uint64_t position);
    void MoveCaret(std::uint64_t position, bool keepAnchor, bool keepColumn = false);
    void RestartBlink();
    void TellAccessibility();

    std::shared_ptr<const ViewerText> text_;
    ViewerMarks marks_;
    ViewerMarks findMarks_;
    ViewerMarks currentFind_;
    mutable AccessibleWindow accessible_;
    std::uint64_t anchor_ = 0;
    std::uint64_t position_ = 0;
    // The column Up and Down keep to over shorter lines.
    double wantedColumn_ = 0;
    bool selecting_ = false;

    double columnWidth_ = 1;
    int lineHeight_ = 1;
    // Scroll bars hold int; past that, a step of a bar is several lines or
    // columns.
    std::uint64_t lineScale_ = 1;
    std::uint64_t columnScale_ = 1;

    QCache<PieceKey, ShapedPiece> shaped_;
    mutable std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> pieceColumns_;

    QBasicTimer blinkTimer_;
    bool caretShown_ = true;

    std::uint64_t layoutsMade_ = 0;
    std::uint64_t charactersLaidOut_ = 0;
};

}  // namespace veradiroz::ui
