#include "work/BackgroundRun.h"

#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

namespace veradiroz::ui {

struct TBackgroundRun::State {
    Policy policy = Policy::Queue;
    std::stop_source stop;                 // requested under mutex, so that a held job sees it
    std::atomic<std::uint64_t> posted{0};  // pieces handed to the window's thread
    QSemaphore credits{kAhead};
    std::mutex mutex;
    std::condition_variable changed;  // held or stopped, under mutex
    std::condition_variable done;     // finished, under mutex
    bool held = false;
    bool finished = false;
    bool delivered = false;
    bool dropped = false;
    Shown shown;
    std::exception_ptr error;
    Failed failed;
};

TBackgroundRun::Worker::Worker(TBackgroundRun* run, std::shared_ptr<State> state)
    : run_(run), state_(std::move(state)) {}

std::stop_token TBackgroundRun::Worker::Stop() const { return state_->stop.get_token(); }

void TBackgroundRun::Worker::Post(std::function<void()> piece) {
    // Qt's event queue hands the piece over under a lock of its own; this
    // release and the acquire before the piece runs make the hand-over of
    // what the piece carries part of this code, where ThreadSanitizer sees it.
    state_->posted.fetch_add(1, std::memory_order_release);
    QMetaObject::invokeMethod(
        run_,
        [state = state_, piece = std::move(piece)] {
            static_cast<void>(state->posted.load(std::memory_order_acquire));
            piece();
        },
        Qt::QueuedConnection);
}

bool TBackgroundRun::Worker::ReportDue(std::size_t done, std::size_t total) const {
    return reports_ < kAhead || done >= total || std::chrono::steady_clock::now() - lastReport_ >= kInterval;
}

bool TBackgroundRun::Worker::Progress(std::uint64_t done, std::uint64_t total) {
    TBackgroundRun* run = run_;
    std::shared_ptr<State> state = state_;
    if (state_->policy == Policy::Replace) {
        if (state_->stop.stop_requested()) {
            return false;
        }
        const int percent = total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total));
        if (total > 0 && percent != lastPercent_) {
            lastPercent_ = percent;
            Post([run, state, done, total] {
                if (run->current_ == state) {
                    emit run->Progressed(done, total);
                }
            });
        }
        return GoOn();
    }
    // Taken in once the window has handled it, with whatever it asked the
    // user meanwhile ("Die Arbeit läuft noch..."): a question asked during
    // the first files holds the work until it is answered.
    Post([run, state, done, total] {
        if (run->current_ == state) {
            emit run->Progressed(done, total);
        }
        state->credits.release();
    });
    state_->credits.acquire();
    if (++reports_ == kAhead) {
        // The window is to have shown the first files before the work goes
        // on at its own pace: a cancel seen there stops the work there.
        state_->credits.acquire(kAhead);
        state_->credits.release(kAhead);
    }
    lastReport_ = std::chrono::steady_clock::now();
    return GoOn();
}

bool TBackgroundRun::Worker::Step(std::size_t done, std::size_t total) {
    return ReportDue(done, total) ? Progress(done, total) : GoOn();
}

bool TBackgroundRun::Worker::GoOn() const {
    std::unique_lock lock(state_->mutex);
    if (state_->held && !state_->stop.stop_requested()) {
        TBackgroundRun* run = run_;
        QMetaObject::invokeMethod(
            run_,
            [run, state = state_] {
                if (run->current_ == state) {
                    emit run->Held();
                }
            },
            Qt::QueuedConnection);
        state_->changed.wait(lock, [this] { return !state_->held || state_->stop.stop_requested(); });
    }
    return !state_->stop.stop_requested();
}

TBackgroundRun::TBackgroundRun(Policy policy, QObject* parent) : QObject(parent), policy_(policy) {}

TBackgroundRun::~TBackgroundRun() { Stop(); }

bool TBackgroundRun::Start(Job job, Failed failed) {
    if (policy_ == Policy::Queue && Running()) {
        return false;
    }
    Cancel();
    // Threads whose jobs have ended are joined without waiting.
    std::erase_if(threads_, [](const Thread& t) {
        const std::lock_guard lock(t.state->mutex);
        return t.state->finished;
    });
    auto state = std::make_shared<State>();
    state->policy = policy_;
    state->held = held_;
    state->failed = std::move(failed);
    current_ = state;
    threads_.push_back({state, std::jthread([this, state, job = std::move(job)] {
                            Worker worker(this, state);
                            Shown shown;
                            std::exception_ptr error;
                            try {
                                shown = job(worker);
                            } catch (...) {
                                error = std::current_exception();
                            }
                            {
                                const std::lock_guard lock(state->mutex);
                                state->finished = true;
                                state->dropped = state->dropped ||
                                                 (state->policy == Policy::Replace && state->stop.stop_requested());
                                state->shown = std::move(shown);
                                state->error = error;
                            }
                            state->done.notify_all();
                            // After every piece the job posted.
                            worker.Post([this, state] { Deliver(state); });
                        })});
    emit Started();
    return true;
}

void TBackgroundRun::Drop(const std::shared_ptr<State>& state) {
    {
        const std::lock_guard lock(state->mutex);
        state->stop.request_stop();
        state->dropped = true;
    }
    state->changed.notify_all();
    // Nobody takes the reports in any more: let the work past every wait.
    state->credits.release(1 << 20);
}

void TBackgroundRun::Cancel() {
    if (current_ == nullptr) {
        return;
    }
    if (policy_ == Policy::Replace) {
        Drop(current_);
        current_.reset();
        return;
    }
    {
        const std::lock_guard lock(current_->mutex);
        current_->stop.request_stop();
    }
    current_->changed.notify_all();
}

void TBackgroundRun::Hold(bool held) {
    held_ = held;
    if (current_) {
        {
            const std::lock_guard lock(current_->mutex);
            current_->held = held;
        }
        current_->changed.notify_all();
    }
}

bool TBackgroundRun::FinishWithin(std::chrono::milliseconds wait) {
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
    return current_ == nullptr;
}

void TBackgroundRun::WaitForAll() { threads_.clear(); }

void TBackgroundRun::Stop() {
    for (const Thread& running : threads_) {
        Drop(running.state);
    }
    current_.reset();
    threads_.clear();  // joins
}

void TBackgroundRun::Deliver(const std::shared_ptr<State>& state) {
    Shown shown;
    std::exception_ptr error;
    Failed failed;
    {
        const std::lock_guard lock(state->mutex);
        if (!state->finished || state->delivered || state->dropped) {
            return;
        }
        state->delivered = true;
        shown = std::move(state->shown);
        error = state->error;
        failed = state->failed;
    }
    if (current_ == state) {
        current_.reset();
    }
    // Its thread ends right after handing the outcome over.
    std::erase_if(threads_, [&](const Thread& t) { return t.state == state; });
    emit Finished();
    if (error) {
        if (failed) {
            failed(error);
        }
    } else if (shown) {
        shown();
    }
}

std::string TBackgroundRun::FailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "Nicht genug Arbeitsspeicher";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

}  // namespace veradiroz::ui
