// How a walk is stopped from outside: it has no way out of its loop but its
// reads, so the source it reads raises WalkStopped once a stop is asked
// for, and the engine's function that began the walk catches it. Nothing
// else is thrown for a stop, and WalkStopped never leaves the engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stop_token>
#include <utility>

#include "veradiroz/matching.h"

namespace veradiroz::walk {

struct WalkStopped {};

class StoppingSource final : public ByteSource {
public:
    StoppingSource(ByteSource& source, std::stop_token stop) : source_(source), stop_(std::move(stop)) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        if (stop_.stop_requested()) {
            throw WalkStopped{};
        }
        return source_.Read(buffer, std::min(size, kPiece));
    }

private:
    // Small enough that a stop is noticed within a few milliseconds.
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    ByteSource& source_;
    std::stop_token stop_;
};

}  // namespace veradiroz::walk
