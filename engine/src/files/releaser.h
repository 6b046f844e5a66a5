// Closes the descriptors of replaced originals on a thread of its own.
//
// An original whose last name went with its rename is freed when its last
// descriptor closes: its pages leave the cache and its blocks are given
// back, on a disk mounted with `discard` with one discard waited for per
// file. Closed here, that runs beside the next files' work instead of in
// the rename. Nothing the run promises waits for it: the copy is durable
// and in place before the original is handed over.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "files/descriptors.h"

namespace veradiroz::files {

class Releaser {
public:
    // At most maxQueued descriptors wait at a time.
    explicit Releaser(std::size_t maxQueued = kMaxQueued) : maxQueued_(std::min(maxQueued, kMaxQueued)) {}
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;
    // Closes what is still queued and ends the thread.
    ~Releaser();

    // Closes fd soon. Closed at once when no thread can be started, or
    // when the thread lags so far behind that the queue would hold more
    // descriptors than a batch may.
    void Release(Fd fd);

    // Waits until every descriptor handed over is closed, and says whether
    // there was any: what they held (descriptors, the originals' blocks on
    // a nearly full disk) is free afterwards.
    bool Drain();

    // Tests: while paused, the thread closes nothing, so handed-over
    // descriptors stay open until Drain or the end of the run.
    static void PauseForTests(bool paused);

private:
    static constexpr std::size_t kMaxQueued = 64;
    void Work();

    std::mutex mutex_;
    std::size_t maxQueued_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<Fd> queue_;
    bool closing_ = false;  // the thread is closing one it took off the queue
    bool ending_ = false;
    bool failedToStart_ = false;
    std::thread thread_;
};

}  // namespace veradiroz::files
