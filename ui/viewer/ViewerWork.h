// Runs the viewer's long work (reading a file, walking it, converting it
// for the preview, finding a text) on a thread of its own, so that the
// window never waits for it.
//
// One job at a time: starting a job stops the one before, whose result is
// then dropped. A job returns the closure that shows its result; that runs
// on the window's thread, unless the job was stopped or replaced first. A
// job that fails hands its error to the window's thread the same way.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace veradiroz::ui {

// Thrown inside a job when its stop was requested; never reaches the window.
struct ViewerStopped {};

// What a job is handed: its stop request and where it reports progress.
class ViewerJobControl {
public:
    ViewerJobControl(std::stop_token stop, std::function<void(int)> report)
        : stop_(std::move(stop)), report_(std::move(report)) {}

    [[nodiscard]] const std::stop_token& Stop() const { return stop_; }
    // Raises ViewerStopped once the stop is requested.
    void ThrowIfStopped() const {
        if (stop_.stop_requested()) {
            throw ViewerStopped{};
        }
    }
    // done of total, shown as a percentage; also a point to stop at.
    void Progress(std::uint64_t done, std::uint64_t total) const;

private:
    std::stop_token stop_;
    std::function<void(int)> report_;
};

class ViewerWork : public QObject {
    Q_OBJECT
public:
    using Shown = std::function<void()>;
    using Job = std::function<Shown(const ViewerJobControl&)>;

    explicit ViewerWork(QObject* parent = nullptr);
    // Stops every job and waits for its thread.
    ~ViewerWork() override;

    // Starts job; failed receives what the job throws (but not ViewerStopped).
    void Start(Job job, std::function<void(std::exception_ptr)> failed);
    // Stops the job under way; its result is dropped.
    void Cancel();
    [[nodiscard]] bool Running() const;

    // Waits until the job under way has finished, at most for wait, and then
    // shows its result at once. True when there is no job left running.
    bool FinishWithin(std::chrono::milliseconds wait);

    // Waits until every job's thread has ended, replaced ones too; what the
    // job under way would show comes on the window's thread as usual.
    void WaitForAll();

signals:
    void Progressed(int percent);
    // After the result (or the failure) of a job was shown.
    void Finished();

private:
    struct State;
    void Deliver(const std::shared_ptr<State>& state);

    std::shared_ptr<State> current_;
    // Every job's thread; those of replaced jobs end soon after their stop.
    struct Thread {
        std::shared_ptr<State> state;
        std::jthread thread;
    };
    std::vector<Thread> threads_;
};

}  // namespace veradiroz::ui
