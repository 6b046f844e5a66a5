/*
 * Gives a TextView a text interface that assistive technology can query through Qt. Factory is
 * registered with Qt once and wraps a TextView in an adapter that keeps no state of its own. Two
 * ways of counting meet in the adapter: callers speak in characters of Window().text, the view in
 * its own positions. CharacterOf converts on the way out and PositionOf on the way in, and a new
 * method has to do the same.
 */
#include "viewer/ViewerAccessible.h"

#include <QAccessibleWidget>

#include "viewer/TextView.h"

namespace veradiroz::ui {

namespace {

class TextViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextViewAccessible(TextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The class has two bases, so the static_cast matters: it moves the pointer to the
    // QAccessibleTextInterface part, which the caller cannot do from a void*.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return Window().text;
        }
        // The fallback stands in only when the widget yields no name, so a name set on the widget
        // wins.
        if (t == QAccessible::Name && QAccessibleWidget::text(t).isEmpty()) {
            return QStringLiteral("Text");
        }
        return QAccessibleWidget::text(t);
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // Any other index, or no selection, leaves the empty range 0 to 0 set above.
        if (selectionIndex == 0 && View()->HasSelection()) {
            *startOffset = Window().CharacterOf(View()->SelectionStart());
            *endOffset = Window().CharacterOf(View()->SelectionEnd());
        }
    }
    int selectionCount() const override { return View()->HasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { View()->SetCaret(View()->Position()); }
    void setSelection(int, int startOffset, int endOffset) override {
        const auto& window = Window();
        View()->SetSelection(window.PositionOf(startOffset), window.PositionOf(endOffset));
    }
    int cursorPosition() const override { return Window().CharacterOf(View()->Position()); }
    void setCursorPosition(int position) override { View()->SetCaret(Window().PositionOf(position)); }
    QString text(int startOffset, int endOffset) const override {
        const QString& all = Window().text;
        // The start is clamped first because it is the lower bound for the end: with 10
        // characters, (8, 20) yields the 2 from 8 on, and (8, 3) yields none.
        startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        endOffset = std::clamp(endOffset, startOffset, static_cast<int>(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Window().text.size()); }
    QRect characterRect(int offset) const override {
        const QRect local = View()->PositionRect(Window().PositionOf(offset));
        return QRect(View()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Window().CharacterOf(View()->PositionAtPoint(View()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override { View()->ScrollTo(Window().PositionOf(startIndex)); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    // The cast rests on Factory, which creates the adapter for a TextView alone.
    [[nodiscard]] TextView* View() const { return static_cast<TextView*>(widget()); }
    [[nodiscard]] const TextView::AccessibleWindow& Window() const { return View()->Accessible(); }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TextView*>(object)) {
        return new TextViewAccessible(view);
    }
    // Qt offers objects of other classes too; null leaves them to other factories.
    return nullptr;
}

}  // namespace

void InstallViewerAccessibility() {
    // A local static is initialised once, even under concurrent calls, so a second call does not
    // register Factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace veradiroz::ui
