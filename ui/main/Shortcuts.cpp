/*
 * Ties six key sequences to the handlers it is given and runs a handler through
 * TApplication::RunGuarded when its shortcut fires.
 */
#include "main/Shortcuts.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <utility>

#include "app/Application.h"

namespace veradiroz::ui {

void AddShortcuts(QWidget* window, const ShortcutHandlers& handlers) {
    const std::pair<QKeySequence, const std::function<void()>*> keys[] = {
        {QKeySequence::Undo, &handlers.undo},
        {QKeySequence(Qt::Key_F5), &handlers.recount},
        {QKeySequence::Open, &handlers.addFiles},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &handlers.addFolder},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), &handlers.quit},
        {QKeySequence::HelpContents, &handlers.help},
    };
    for (const auto& [key, handler] : keys) {
        // The slot keeps its own copy of the handler, so handlers may go once this returns; window
        // owns the shortcut.
        QObject::connect(new QShortcut(key, window), &QShortcut::activated, window,
                         [handler = *handler] { TApplication::RunGuarded(handler); });
    }
}

}  // namespace veradiroz::ui
