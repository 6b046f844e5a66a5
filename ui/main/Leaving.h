// Leaving the main window while work runs or while the last conversion can
// still be undone: what to ask, and what the answers leave to do once the
// work has stopped.
#pragma once

#include "work/Session.h"

class QWidget;

namespace veradiroz::ui {

class Leaving {
public:
    Leaving(QWidget* window, Session* session) : window_(window), session_(session) {}

    // Asks what leaving would lose: the work under way, the last undo; true
    // to close now.
    [[nodiscard]] bool MayLeave();
    // Puts back the conversion stopped for leaving, when asked to; true while that runs.
    [[nodiscard]] bool UndoBeforeQuitting();

    void WorkStarted(Session::Work work) { busyWith_ = work; }
    // The user chose to stop the work and quit.
    [[nodiscard]] bool QuitWhenIdle() const { return quitWhenIdle_; }
    void StayOpen() { quitWhenIdle_ = false; }

    [[nodiscard]] bool AskBeforeLosingUndo() const { return askBeforeLosingUndo_; }
    void SetAskBeforeLosingUndo(bool ask) { askBeforeLosingUndo_ = ask; }

private:
    QWidget* window_;
    Session* session_;
    bool askBeforeLosingUndo_ = true;
    bool quitWhenIdle_ = false;    // the user chose to stop the work and quit
    bool undoBeforeQuit_ = false;  // ... and to put back the files converted first
    Session::Work busyWith_ = Session::Work::Counting;
};

}  // namespace veradiroz::ui
