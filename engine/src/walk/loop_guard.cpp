/*
 * Keeps a stack of earlier steps in the current stretch, lowest at the bottom, and a set of their
 * keys for lookup. Each visit first drops the steps higher than itself, then either records itself
 * or switches stepping over on, which lasts until the file offset changes.
 */
#include "walk/loop_guard.h"

#include <algorithm>

namespace veradiroz::walk {

void LoopGuard::Visit(std::uint64_t fileOffset, std::size_t insertedAhead, bool markupState, std::string_view ahead) {
    if (fileOffset != stretchOffset_) {
        StartStretch(fileOffset);
    } else if (steppingOver_) {
        return;
    }
    const std::size_t height = insertedAhead;
    while (!lows_.empty() && lows_.back().height > height) {
        // The size is read first, because the erase destroys the string that key points to.
        lowKeyBytes_ -= lows_.back().key->size();
        lowKeys_.erase(*lows_.back().key);
        lows_.pop_back();
    }
    std::string key;
    key.reserve(1 + window_);
    key.push_back(markupState ? '1' : '0');
    key.append(ahead.substr(0, window_));
    ++stretchSteps_;
    if (insertedAhead > 0) {
        ++insertedSteps_;
    }
    if (lowKeys_.contains(key) || OverLimit(fileOffset, insertedAhead)) {
        steppingOver_ = true;
        return;
    }
    lowKeyBytes_ += key.size();
    const auto inserted = lowKeys_.insert(std::move(key)).first;
    lows_.push_back(Low{height, &*inserted});
}

void LoopGuard::StartStretch(std::uint64_t fileOffset) {
    stretchOffset_ = fileOffset;
    steppingOver_ = false;
    stretchSteps_ = 0;
    lows_.clear();
    lowKeys_.clear();
    lowKeyBytes_ = 0;
}

bool LoopGuard::OverLimit(std::uint64_t fileOffset, std::size_t insertedAhead) const {
    // insertedSteps_ runs on across stretches, so its allowance grows with the offset: at 1000 it
    // is 1048576 + 1024000 steps.
    return insertedAhead > kMaxInsertedAhead || stretchSteps_ > kMaxInsertedSteps || lowKeyBytes_ > kMaxGuardKeyBytes ||
           insertedSteps_ > kMaxInsertedSteps + kMaxInsertedStepsPerFileByte * fileOffset;
}

}  // namespace veradiroz::walk
