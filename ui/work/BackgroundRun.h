// Runs the window's long work on threads of its own: counting, converting
// and undoing many files for the session; reading, walking, previewing and
// finding for the viewer.
//
// Why threads and not steps on the event loop: the engine's calls block,
// and one of them can take far longer than a tenth of a second (a large
// file, a slow disk, the flush at the end of a conversion), so the window
// can only stay responsive if none of them runs on its thread. A job never
// touches a widget or the file list: it hands back, as values, what the
// window's thread is to do, and the window does it.
//
// A job returns the closure that shows its outcome, or lets an error
// through; either reaches the window's thread as a value, never thrown
// through the event loop. A job stops through the stop token its Worker
// holds (the engine's calls take it) and returns early; what a stopped job
// returns is dropped when its run was replaced or stopped.
//
// Two policies, one for each kind of work:
//
// Queue (the session's work, one run after another): Start refuses while a
// run is under way, and a cancelled run still hands back its outcome (what
// it did up to its stop). The work hands pieces to the window with Post, in
// order, and may run at most kAhead progress reports ahead of what the
// window has taken in (shown, and answered whatever it asked meanwhile).
// That keeps the event queue short however fast the files go, and bounds
// how far work goes on after the window last showed progress.
//
// Reports are not sent for every file: each one costs the window a pass of
// its event loop, a repaint and, with a screen reader, accessibility events,
// and for small files that is many times the work on the file itself. The
// first kAhead reports of a run go file by file, so that a short list shows
// each file and Abbrechen stops right where the window shows; once the
// window has taken them in, at most one report follows every kInterval, and
// always the last. The work hands its results over with the report that
// covers them (ReportDue says when), so the window takes in many files in
// one step. Cancelling is still seen at every file.
//
// While the window asks whether to stop ("Die Arbeit läuft noch..."), it
// holds the work: the work waits before its next file until the answer.
// The credits alone cannot do that, as the question's own event loop takes
// in every report meanwhile.
//
// Replace (the viewer's work, where only the newest question counts):
// starting a job stops the one before, whose outcome is then dropped, as is
// that of a cancelled job. Progress goes out whenever its percentage
// changes, without credits.
#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace veradiroz::ui {

class TBackgroundRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kAhead = 16;
    static constexpr std::chrono::milliseconds kInterval{40};

    enum class Policy { Queue, Replace };

    struct State;

    // What a job sees, on its own thread.
    class Worker {
    public:
        Worker(TBackgroundRun* run, std::shared_ptr<State> state);

        // Requested once the job is to stop; the engine's calls take it.
        [[nodiscard]] std::stop_token Stop() const;
        // Runs piece on the window's thread, after every piece posted before it.
        void Post(std::function<void()> piece);
        // Whether the report of done of total is to be sent now (see above);
        // the work posts what it has for the window first.
        [[nodiscard]] bool ReportDue(std::size_t done, std::size_t total) const;
        // Reports done of total. False once the job is to stop: it should
        // stop before its next step.
        [[nodiscard]] bool Progress(std::uint64_t done, std::uint64_t total);
        // Progress when a report is due, else only the look at GoOn.
        [[nodiscard]] bool Step(std::size_t done, std::size_t total);
        // Whether to go on with the next step: waits while the run is held,
        // false once it is to stop.
        [[nodiscard]] bool GoOn() const;

    private:
        TBackgroundRun* run_;
        std::shared_ptr<State> state_;
        int reports_ = 0;
        std::chrono::steady_clock::time_point lastReport_{};
        int lastPercent_ = -1;
    };

    // What shows a job's outcome on the window's thread; empty shows nothing.
    using Shown = std::function<void()>;
    using Job = std::function<Shown(Worker&)>;
    using Failed = std::function<void(const std::exception_ptr&)>;

    explicit TBackgroundRun(Policy policy = Policy::Queue, QObject* parent = nullptr);
    // Stops every job and waits for its thread.
    ~TBackgroundRun() override;

    // Starts job (under Queue, unless a run is under way: then false). What
    // it returns runs on the window's thread after every piece it posted;
    // when it lets an error through, failed receives that instead.
    bool Start(Job job, Failed failed);

    // Asks the job under way to stop before its next step; under Replace
    // its outcome is dropped and it no longer counts as running.
    void Cancel();

    // While held, the job under way, and any that starts, waits before its
    // next step; Cancel and Stop end the wait. Held() says it waits.
    void Hold(bool held);

    [[nodiscard]] bool Running() const { return current_ != nullptr; }

    // Waits until the job under way has finished, at most for wait, and then
    // shows its outcome at once. True when there is no job left running.
    bool FinishWithin(std::chrono::milliseconds wait);

    // Waits until every job's thread has ended, replaced ones too; what the
    // job under way would show comes on the window's thread as usual.
    void WaitForAll();

    // Cancels and waits until every job has ended; their outcomes are dropped.
    void Stop();

    // The message of a job's failure (UTF-8), as the window shows it.
    [[nodiscard]] static std::string FailureText(const std::exception_ptr& failure);

signals:
    void Started();
    // Done of total; a total of 0 means not known yet.
    void Progressed(qulonglong done, qulonglong total);
    // The job is no longer running; its outcome is shown right after.
    void Finished();
    // The job waits, held, before its next step.
    void Held();

private:
    void Deliver(const std::shared_ptr<State>& state);
    void Drop(const std::shared_ptr<State>& state);

    Policy policy_;
    std::shared_ptr<State> current_;
    bool held_ = false;
    // Every job's thread; those of replaced jobs end soon after their stop.
    struct Thread {
        std::shared_ptr<State> state;
        std::jthread thread;
    };
    std::vector<Thread> threads_;
};

}  // namespace veradiroz::ui
