#include "main/Leaving.h"

#include <utility>

#include "main/Questions.h"

namespace veradiroz::ui {

bool Leaving::UndoBeforeQuitting() {
    if (!std::exchange(undoBeforeQuit_, false) || !session_->UndoAvailable()) {
        return false;
    }
    session_->Undo();
    return session_->Working();
}

bool Leaving::MayLeave() {
    if (session_->Working()) {
        if (!quitWhenIdle_) {
            // "Nach der laufenden Datei anhalten" is to hold for the time
            // the user takes to answer, too: the work waits for it.
            session_->Hold(true);
            const StopAnswer answer = AskStopAndQuit(window_, busyWith_ == Session::Work::Converting);
            const bool stopping = answer != StopAnswer::GoOn;
            if (stopping) {
                quitWhenIdle_ = true;
                undoBeforeQuit_ = answer == StopAnswer::UndoAndStop;
                session_->Cancel();
            }
            session_->Hold(false);
            if (!stopping) {
                return false;
            }
            if (!session_->Working()) {
                // It ended while the question was open.
                return !UndoBeforeQuitting();
            }
        }
        // The window closes once the work has stopped after its file.
        session_->Cancel();
        return false;
    }
    if (quitWhenIdle_ || !askBeforeLosingUndo_ || !session_->UndoAvailable()) {
        return true;
    }
    const LeaveAnswer answer = AskLeavingLosesUndo(window_);
    if (!answer.leave) {
        return false;
    }
    askBeforeLosingUndo_ = answer.askAgain;
    return true;
}

}  // namespace veradiroz::ui
