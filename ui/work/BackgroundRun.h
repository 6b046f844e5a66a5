// Runs the window's long work (counting, converting, undoing many files) on
// a thread of its own, one piece of work at a time.
//
// Why a thread and not steps on the event loop: the engine's calls block,
// and one of them can take far longer than a tenth of a second (a large
// file, a slow disk, the flush at the end of a conversion), so the window
// can only stay responsive if none of them runs on its thread. The work
// never touches a widget or the file list: it hands its results to the
// window's thread with Post, in order, and the window writes them.
//
// The work may run at most kAhead progress reports ahead of what the window
// has taken in (shown, and answered whatever it asked meanwhile). That keeps
// the event queue short however fast the files go, and bounds how far work
// goes on after the window last showed progress.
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
#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QThread;

namespace veradiroz::ui {

class TBackgroundRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kAhead = 16;
    static constexpr std::chrono::milliseconds kInterval{40};

    struct State;

    // What the work sees, on its own thread.
    class Worker {
    public:
        explicit Worker(TBackgroundRun* run, std::shared_ptr<State> state);

        // Runs piece on the window's thread, after every piece posted before it.
        void Post(std::function<void()> piece);
        // Whether the report of done of total files is to be sent now (see
        // above); the work posts what it has for the window first.
        [[nodiscard]] bool ReportDue(std::size_t done, std::size_t total) const;
        // Reports done of total files. False once the run is cancelled:
        // the work should stop before its next file.
        [[nodiscard]] bool Progress(std::size_t done, std::size_t total);
        // Progress when a report is due, else only the look at GoOn.
        [[nodiscard]] bool Step(std::size_t done, std::size_t total);
        // Whether to go on with the next file: waits while the run is held,
        // false once it is cancelled.
        [[nodiscard]] bool GoOn() const;

    private:
        TBackgroundRun* run_;
        std::shared_ptr<State> state_;
        int reports_ = 0;
        std::chrono::steady_clock::time_point lastReport_{};
    };

    explicit TBackgroundRun(QObject* parent = nullptr);
    // Cancels the work and waits for it: it stops after the file under way.
    ~TBackgroundRun() override;

    // What stopped the work when it let an error through: its message
    // (UTF-8). Nothing when the work ran to its end or was cancelled.
    using Failure = std::optional<std::string>;

    // Starts work unless a run is under way (then false). finished runs on
    // the window's thread after every piece the work posted, with the
    // failure as a value: nothing is thrown through the event loop.
    bool Start(std::function<void(Worker&)> work, std::function<void(const Failure&)> finished);

    // Asks the work to stop before its next file.
    void Cancel();

    // While held, the work under way, and any that starts, waits before its
    // next file; Cancel and Stop end the wait. Held() says it waits.
    void Hold(bool held);

    [[nodiscard]] bool Running() const { return state_ != nullptr; }

    // Cancels and waits until the work has ended; what it posted is dropped.
    void Stop();

signals:
    void Started();
    // Done of total files; a total of 0 means not known yet.
    void Progressed(qulonglong done, qulonglong total);
    void Finished();
    // The work waits, held, before its next file.
    void Held();

private:
    std::shared_ptr<State> state_;
    bool held_ = false;
    std::unique_ptr<QThread> thread_;
};

}  // namespace veradiroz::ui
