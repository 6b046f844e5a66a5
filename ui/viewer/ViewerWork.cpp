/*
 * Runs each job on its own thread and brings progress and outcome back through queued calls on the
 * object's thread, where Start, Cancel and Deliver work. Both threads share a State: its mutex
 * guards the outcome and the flags, while current_ is touched only on the object's thread and
 * tells which job still counts. A job's thread stores its outcome, marks it finished and queues
 * Deliver, which hands it out unless the job was dropped.
 */
#include "viewer/ViewerWork.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace veradiroz::ui {

// Looks at the stop before the total, so a job with an unknown total of 0 can still be stopped
// here. 5 of 8 reports 500 / 8 = 62; a done beyond total is capped at 100.
void ViewerJobControl::Progress(std::uint64_t done, std::uint64_t total) const {
    ThrowIfStopped();
    if (report_ && total > 0) {
        report_(static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total)));
    }
}

struct ViewerWork::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool delivered = false;
    bool dropped = false;
    Shown shown;
    std::exception_ptr error;
    std::function<void(std::exception_ptr)> failed;
    std::stop_source stop;
    int lastPercent = -1;
};

ViewerWork::ViewerWork(QObject* parent) : QObject(parent) {}

ViewerWork::~ViewerWork() {
    Cancel();
    for (auto& running : threads_) {
        running.state->stop.request_stop();
    }
    // Joined while the object is still whole, as the threads queue calls to it until they end.
    threads_.clear();  // joins
}

void ViewerWork::Start(Job job, std::function<void(std::exception_ptr)> failed) {
    Cancel();
    // Threads whose jobs have ended are joined without waiting.
    std::erase_if(threads_, [](const Thread& t) {
        const std::lock_guard lock(t.state->mutex);
        return t.state->finished;
    });
    auto state = std::make_shared<State>();
    state->failed = std::move(failed);
    current_ = state;
    const auto report = [this, state](int percent) {
        {
            const std::lock_guard lock(state->mutex);
            // Many steps fall on the same percentage; only a change costs the window an event.
            if (percent == state->lastPercent) {
                return;
            }
            state->lastPercent = percent;
        }
        QMetaObject::invokeMethod(
            this,
            [this, state, percent] {
                // A queued report can arrive after its job was replaced or, through FinishWithin,
                // already delivered.
                if (current_ != state) {
                    return;
                }
                {
                    // The job's thread sets it too, when the job stops.
                    const std::lock_guard lock(state->mutex);
                    if (state->dropped) {
                        return;
                    }
                }
                emit Progressed(percent);
            },
            Qt::QueuedConnection);
    };
    threads_.push_back({state, std::jthread([this, state, job = std::move(job), report] {
                            Shown shown;
                            std::exception_ptr error;
                            bool stopped = false;
                            try {
                                shown = job(ViewerJobControl(state->stop.get_token(), report));
                            } catch (const ViewerStopped&) {
                                stopped = true;
                            } catch (...) {
                                error = std::current_exception();
                            }
                            {
                                const std::lock_guard lock(state->mutex);
                                state->finished = true;
                                state->dropped = state->dropped || stopped;
                                state->shown = std::move(shown);
                                state->error = error;
                            }
                            state->done.notify_all();
                            QMetaObject::invokeMethod(
                                this, [this, state] { Deliver(state); }, Qt::QueuedConnection);
                        })});
}

void ViewerWork::Cancel() {
    if (current_ == nullptr) {
        return;
    }
    current_->stop.request_stop();
    {
        const std::lock_guard lock(current_->mutex);
        current_->dropped = true;
    }
    current_.reset();
}

bool ViewerWork::Running() const { return current_ != nullptr; }

// The join lets the job under way run to its end: jobs watch State's stop source, not the one in
// the jthread.
void ViewerWork::WaitForAll() { threads_.clear(); }

bool ViewerWork::FinishWithin(std::chrono::milliseconds wait) {
    const std::shared_ptr<State> state = current_;
    if (state == nullptr) {
        return true;
    }
    {
        std::unique_lock lock(state->mutex);
        if (!state->done.wait_for(lock, wait, [&] { return state->finished; })) {
            return false;
        }
    }
    Deliver(state);
    // False when the closure just run has started another job.
    return current_ == nullptr;
}

void ViewerWork::Deliver(const std::shared_ptr<State>& state) {
    Shown shown;
    std::exception_ptr error;
    std::function<void(std::exception_ptr)> failed;
    {
        const std::lock_guard lock(state->mutex);
        // FinishWithin and the queued call can both get here for one job; the first delivers, the
        // second returns.
        if (!state->finished || state->delivered || state->dropped) {
            return;
        }
        state->delivered = true;
        shown = std::move(state->shown);
        error = state->error;
        failed = state->failed;
    }
    // Cleared before the closures run, so Running() is false in them and they may call Start. The
    // mutex is released by then too, as Start locks it again when it looks for finished threads.
    if (current_ == state) {
        current_.reset();
    }
    if (error) {
        if (failed) {
            failed(error);
        }
    } else if (shown) {
        shown();
    }
    emit Finished();
}

}  // namespace veradiroz::ui
