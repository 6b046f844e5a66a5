// Collects a walk's output into large writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "veradiroz/matching.h"

namespace veradiroz::walk {

class OutputBuffer {
public:
    // Without a sink, everything written is dropped.
    explicit OutputBuffer(ByteSink* sink)
        : sink_(sink), bytes_(sink != nullptr ? std::make_unique_for_overwrite<char[]>(kSize) : nullptr) {}

    void Write(const char* data, std::size_t size) {
        if (sink_ == nullptr) {
            return;
        }
        written_ += size;
        if (size > kSize - used_) {
            Flush();
            if (size >= kSize) {
                sink_->Write(data, size);
                return;
            }
        }
        std::memcpy(bytes_.get() + used_, data, size);
        used_ += size;
    }

    void Flush() {
        if (used_ > 0) {
            sink_->Write(bytes_.get(), used_);
            used_ = 0;
        }
    }

    [[nodiscard]] bool Wanted() const { return sink_ != nullptr; }
    // Bytes taken so far, flushed or not: the output offset of the next byte.
    [[nodiscard]] std::uint64_t Written() const { return written_; }

private:
    static constexpr std::size_t kSize = std::size_t{512} << 10;

    ByteSink* sink_;
    std::unique_ptr<char[]> bytes_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace veradiroz::walk
