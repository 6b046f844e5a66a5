// Notices a conversion that would go on forever inside inserted text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace veradiroz::walk {

// The limits matching.h states, at which the guard steps over inserted text
// even without having seen the walk repeat itself.
inline constexpr std::size_t kMaxInsertedAhead = std::size_t{1} << 20;
inline constexpr std::size_t kMaxInsertedSteps = std::size_t{1} << 20;
inline constexpr std::size_t kMaxGuardKeyBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxInsertedStepsPerFileByte = 1024;

// A stretch is the run of steps during which the walk reaches none of the
// file's bytes. Within a stretch, the bytes below the window of the lowest
// point reached since a step are never read again, so a step that meets the
// same markup state and window as such an earlier step, at least as high,
// repeats it forever. The guard then steps over the rest of the stretch: the
// walk passes the inserted text ahead (and, where none is ahead, the next
// byte of the file) without testing entries. It does the same at the limits
// that matching.h states.
class LoopGuard {
public:
    // window: the bytes one step can read, from its position on.
    explicit LoopGuard(std::size_t window) : window_(window) {}

    // Whether the walk is stepping over the current stretch, as of the last
    // Visit.
    [[nodiscard]] bool SteppingOver() const { return steppingOver_; }

    // Called at every step before it tests entries; ahead is the rest of the
    // line from the step's position, as the walk's buffer holds it.
    void Visit(std::uint64_t fileOffset, std::size_t insertedAhead, bool markupState, std::string_view ahead);

private:
    struct Low {
        std::size_t height;
        const std::string* key;  // element of lowKeys_; stable across rehashing
    };

    void StartStretch(std::uint64_t fileOffset);
    [[nodiscard]] bool OverLimit(std::uint64_t fileOffset, std::size_t insertedAhead) const;

    std::size_t window_;
    bool steppingOver_ = false;
    std::uint64_t stretchOffset_ = static_cast<std::uint64_t>(-1);
    std::size_t stretchSteps_ = 0;
    std::uint64_t insertedSteps_ = 0;  // over the whole walk
    std::vector<Low> lows_;
    std::unordered_set<std::string> lowKeys_;
    std::size_t lowKeyBytes_ = 0;
};

}  // namespace veradiroz::walk
