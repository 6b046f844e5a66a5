// The boxes the main window shows when it must tell or ask something: the
// warnings, the error box for files not taken in, and the questions before
// converting and before leaving. Each is modal and answered before it
// returns; none of them changes anything but what it hands back.
#pragma once

#include <QString>

#include <cstddef>
#include <span>

#include "veradiroz/file_walk.h"

class QWidget;

namespace veradiroz::ui {

// The error box for files that could not be taken in: each message with
// the period rule and, on its own line, its file.
void ShowFileFailures(std::span<const FileError> failures);

// The modal warning box: title "Warnung", the exclamation icon, one "OK"
// that Enter and Esc both press, centred on the screen.
void ShowWarning(const QString& text);

// Whether to convert although wrong files (that many) prove to be UTF-8
// while another encoding is chosen; "Abbrechen" is the default.
[[nodiscard]] bool ConfirmContradictedEncodings(QWidget* parent, std::size_t wrong);

// Whether to stop the work under way after its file and quit; a conversion
// may also be put back first.
enum class StopAnswer { GoOn, Stop, UndoAndStop };
[[nodiscard]] StopAnswer AskStopAndQuit(QWidget* parent, bool converting);

// Whether to put entries, options, folders and the window back as at the
// first start, which drops the entries of the current list; "Abbrechen" is
// the default.
[[nodiscard]] bool ConfirmRestoreDefaults(QWidget* parent);

// Whether to delete all entries of the current list (that many);
// "Abbrechen" is the default.
[[nodiscard]] bool ConfirmDeleteAllEntries(QWidget* parent, std::size_t entries);

// Whether to quit although the last conversion cannot be undone then, and
// whether to ask that again next time.
struct LeaveAnswer {
    bool leave = false;
    bool askAgain = true;
};
[[nodiscard]] LeaveAnswer AskLeavingLosesUndo(QWidget* parent);

}  // namespace veradiroz::ui
