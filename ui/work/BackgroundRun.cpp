#include "work/BackgroundRun.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <stop_token>
#include <utility>

namespace veradiroz::ui {

struct TBackgroundRun::State {
    std::stop_source stop;                 // requested under mutex, so that a held run sees it
    std::atomic<std::uint64_t> posted{0};  // pieces handed to the window's thread
    QSemaphore credits{kAhead};
    std::mutex mutex;
    std::condition_variable changed;  // held or cancelled, under mutex
    bool held = false;
};

TBackgroundRun::Worker::Worker(TBackgroundRun* run, std::shared_ptr<State> state)
    : run_(run), state_(std::move(state)) {}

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

bool TBackgroundRun::Worker::Progress(std::size_t done, std::size_t total) {
    TBackgroundRun* run = run_;
    std::shared_ptr<State> state = state_;
    // Taken in once the window has handled it, with whatever it asked the
    // user meanwhile ("Die Arbeit läuft noch..."): a question asked during
    // the first files holds the work until it is answered.
    Post([run, state, done, total] {
        emit run->Progressed(done, total);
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
                if (run->state_ == state) {
                    emit run->Held();
                }
            },
            Qt::QueuedConnection);
        state_->changed.wait(lock, [this] { return !state_->held || state_->stop.stop_requested(); });
    }
    return !state_->stop.stop_requested();
}

TBackgroundRun::TBackgroundRun(QObject* parent) : QObject(parent) {}

TBackgroundRun::~TBackgroundRun() { Stop(); }

bool TBackgroundRun::Start(std::function<void(Worker&)> work, std::function<void(const Failure&)> finished) {
    if (Running()) {
        return false;
    }
    state_ = std::make_shared<State>();
    state_->held = held_;
    auto worker = std::make_shared<Worker>(this, state_);
    thread_.reset(
        QThread::create([this, worker, state = state_, work = std::move(work), finished = std::move(finished)] {
            Failure failure;
            try {
                work(*worker);
            } catch (const std::bad_alloc&) {
                failure = "Nicht genug Arbeitsspeicher";
            } catch (const std::exception& error) {
                failure = error.what();
            } catch (...) {
                failure = "Unbekannter Fehler";
            }
            worker->Post([this, state, failure, finished] {
                if (state != state_) {
                    return;  // stopped meanwhile
                }
                thread_->wait();
                thread_.reset();
                state_.reset();
                emit Finished();
                finished(failure);
            });
        }));
    thread_->start();
    emit Started();
    return true;
}

void TBackgroundRun::Cancel() {
    if (state_) {
        {
            const std::lock_guard lock(state_->mutex);
            state_->stop.request_stop();
        }
        state_->changed.notify_all();
    }
}

void TBackgroundRun::Hold(bool held) {
    held_ = held;
    if (state_) {
        {
            const std::lock_guard lock(state_->mutex);
            state_->held = held;
        }
        state_->changed.notify_all();
    }
}

void TBackgroundRun::Stop() {
    if (!thread_) {
        return;
    }
    Cancel();
    // Nobody takes the reports in any more: let the work past every wait.
    state_->credits.release(1 << 20);
    thread_->wait();
    thread_.reset();
    state_.reset();
}

}  // namespace veradiroz::ui
