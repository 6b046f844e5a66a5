// Where a conversion's replacements stand in its output, for showing the
// converted text with every replacement marked.
#pragma once

#include <cstdint>
#include <vector>

namespace veradiroz::walk {

class InsertionLog {
public:
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    // A replacement was made; its text, if any survives, is the next output.
    // It took fileLength of the file's own bytes from fileOffset on (0 where
    // it replaced only inserted text, which stands before fileOffset).
    void Replaced(std::uint64_t outputOffset, std::uint64_t fileOffset, std::uint64_t fileLength) {
        starts_.push_back(outputOffset);
        taken_.push_back({fileOffset, fileLength});
    }

    // n bytes of inserted text were written at outputOffset.
    void Inserted(std::uint64_t outputOffset, std::uint64_t n) {
        if (!runs_.empty() && runs_.back().offset + runs_.back().length == outputOffset) {
            runs_.back().length += n;
        } else {
            runs_.push_back({outputOffset, n});
        }
    }

    // One range per replacement, in order: from where it began to the end of
    // the inserted text there or to where a later replacement began further
    // on. A replacement by nothing, or one whose text a later entry replaced
    // as a whole, has length 0 unless it shares its place with a later one.
    [[nodiscard]] std::vector<Range> Places() const;
    // One range per replacement, in the same order: the file's own bytes it took.
    [[nodiscard]] const std::vector<Range>& Taken() const { return taken_; }

private:
    std::vector<std::uint64_t> starts_;  // ascending: the output only grows
    std::vector<Range> runs_;            // ascending, never touching
    std::vector<Range> taken_;
};

}  // namespace veradiroz::walk
