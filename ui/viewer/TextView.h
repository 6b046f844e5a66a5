// The viewer's text view: read-only, any size, drawn a screenful at a time.
//
// The view handles the keys, the mouse, the caret and scrolling, and paints
// the lines that are on screen itself: their pieces come shaped from a
// LayoutCache, and a TextRenderer says what colours to draw them in.
//
// Positions are those of ViewerText: the text's bytes with one position for
// each line end. The caret and the selection are an anchor and a position,
// as in a text editor; the selection is drawn only while the view has the
// focus.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>

#include <cstdint>
#include <memory>
#include <vector>

#include "viewer/AccessibleWindow.h"
#include "viewer/LayoutCache.h"
#include "viewer/TextRenderer.h"
#include "viewer/ViewerMarks.h"
#include "viewer/ViewerText.h"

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
    [[nodiscard]] const ViewerMarks& Marks() const { return renderer_.Marks(); }

    // The red ranges of one line: start and length in the line's positions.
    [[nodiscard]] std::vector<ViewerMarks::Range> LineMarks(std::uint64_t line) const;
    [[nodiscard]] std::vector<ViewerMarks::Range> LineFindMarks(std::uint64_t line) const;

    // What the accessibility bus reads: the whole text, or for a large text
    // the part from the top of the view on. Character offsets are indexes
    // into text.
    using AccessibleWindow = ui::AccessibleWindow;
    [[nodiscard]] const AccessibleWindow& Accessible() const;
    // Positions as the accessibility bus sees them: clamped to the window.
    [[nodiscard]] QRect PositionRect(std::uint64_t position) const;
    [[nodiscard]] std::uint64_t PositionAtPoint(QPoint viewportPoint) const { return PositionAt(viewportPoint); }
    void ScrollTo(std::uint64_t position) { EnsureVisible(position); }

    // How much text has been shaped since the view was made.
    [[nodiscard]] std::uint64_t LayoutsMade() const { return layouts_.LayoutsMade(); }
    [[nodiscard]] std::uint64_t CharactersLaidOut() const { return layouts_.CharactersLaidOut(); }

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
    LayoutCache layouts_;
    TextRenderer renderer_;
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

    QBasicTimer blinkTimer_;
    bool caretShown_ = true;
};

}  // namespace veradiroz::ui
