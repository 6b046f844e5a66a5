// The main window's keys beside its buttons' own.
#pragma once

#include <functional>

class QWidget;

namespace veradiroz::ui {

struct ShortcutHandlers {
    std::function<void()> undo;       // the desktop's undo key
    std::function<void()> recount;    // F5
    std::function<void()> addFiles;   // the desktop's open key
    std::function<void()> addFolder;  // Ctrl+Shift+O
    std::function<void()> quit;       // Ctrl+Q, asking as the window's close does
    std::function<void()> help;       // the desktop's key for the manual
};

// Gives window the keys; an error a handler lets through goes to the error box.
void AddShortcuts(QWidget* window, const ShortcutHandlers& handlers);

}  // namespace veradiroz::ui
