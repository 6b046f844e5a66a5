// A piece of a longer text, walked on its own: what a thread of the
// chunked count walks, and the source that hands the walk its bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/tokenizer.h"
#include "veradiroz/matching.h"
#include "walk/walk_buffer.h"

namespace veradiroz::walk {

// Where the walk stands for the prose rule (WalkOptions::literalEntries):
// the file's byte before the position, and the last mark "(x)" within
// reach of it. Always the default where the rule is off.
struct ProseState {
    unsigned char byteBefore = '\n';
    char mark = 0;                // 0 when none lies within reach
    std::uint16_t sinceMark = 0;  // from the mark's "(" to the position
    friend bool operator==(const ProseState&, const ProseState&) = default;
};

// How far after the mark of "(b)" a "(c)" counts as the next item.
inline constexpr std::uint64_t kEnumerationReach = 256;

// Where a walk stood at a checkpoint of a piece: the state it carries on
// (raw text, comment and prose), and the matches before the checkpoint.
struct PieceState {
    html::Tokenizer scan;
    bool insideComment = false;
    ProseState prose = {};
    std::uint64_t matchesBefore = 0;
};

// A count of one piece of a longer text, walked on its own from the state
// given at its start (chunked_count.h). The walk reports its state at each
// offset of checkpoints (ascending) in turn, and stops at the last or where
// onCheckpoint returns true: only the positions before the last are
// counted, and bytes holds the piece up to there and as many of the bytes
// after it as a step reads there. A 0x1A ends the text, and the walk,
// wherever it lies.
struct PieceWalk {
    std::string_view bytes;
    html::Tokenizer scanStart;
    bool insideComment = false;
    std::span<const std::uint64_t> checkpoints;
    std::function<bool(std::size_t index, const PieceState& state)> onCheckpoint;
    // Where the changes of raw text and attribute values were found
    // elsewhere, from scanStart, the walk takes them and scans nothing; it
    // then reports scanStart as the scan's state at every checkpoint.
    const std::vector<html::RegionChange>* changes = nullptr;
    ProseState prose = {};
};

// Hands out a piece's bytes where they lie, each scanned before it is
// handed out, and keeps the scan's state at each checkpoint. It hands out no
// further than the next checkpoint at a time, so that a walk that stops
// early has scanned little beyond.
class PieceSource final : public ByteSource, public ByteLender {
public:
    // With scan false the walk asks no region, and the bytes go unscanned.
    PieceSource(const PieceWalk& piece, html::RawTextRuns& runs, bool scan) : piece_(piece), runs_(runs), scan_(scan) {
        states_.reserve(piece.checkpoints.size());
        KeepStates();
    }

    // The scan's state at checkpoint i, once bytes up to it were handed out.
    [[nodiscard]] const html::Tokenizer& StateAt(std::size_t i) const { return states_[i]; }

    std::size_t Read(char* buffer, std::size_t size) override {
        const std::string_view next = Next(size);
        std::memcpy(buffer, next.data(), next.size());
        return next.size();
    }

    Lent Lend(std::string_view kept) override {
        const std::string_view next = Next(std::numeric_limits<std::size_t>::max());
        if (kept.empty() || kept.data() + kept.size() == next.data()) {
            return {{next.data() - kept.size(), kept.size() + next.size()}};
        }
        // What the walk kept lies elsewhere: it goes in front of a copy.
        std::string joined(kept);
        joined.append(next);
        joined_.swap(joined);
        return {joined_};
    }

private:
    // The states at the checkpoints up to the bytes handed out.
    void KeepStates() {
        while (states_.size() < piece_.checkpoints.size() && piece_.checkpoints[states_.size()] <= handedOut_) {
            states_.push_back(runs_.State());
        }
    }

    std::string_view Next(std::size_t size) {
        const std::string_view bytes = piece_.bytes;
        // Past the limit nothing more is reported; the rest goes at once.
        std::size_t cut = bytes.size();
        if (states_.size() < piece_.checkpoints.size()) {
            cut = static_cast<std::size_t>(std::min<std::uint64_t>(piece_.checkpoints[states_.size()], cut));
        }
        const std::size_t n = std::min(size, cut - handedOut_);
        const std::string_view next = bytes.substr(handedOut_, n);
        if (scan_ && piece_.changes == nullptr) {
            runs_.Scan(next.data(), next.size());
        }
        handedOut_ += n;
        if (piece_.changes != nullptr) {
            // As ScanAheadSource hands them on: a run may begin right after
            // the bytes handed out.
            const std::vector<html::RegionChange>& changes = *piece_.changes;
            for (; changesUsed_ < changes.size() && changes[changesUsed_].offset <= handedOut_; ++changesUsed_) {
                runs_.AddChange(changes[changesUsed_]);
            }
        }
        KeepStates();
        return next;
    }

    const PieceWalk& piece_;
    html::RawTextRuns& runs_;
    bool scan_;
    std::size_t handedOut_ = 0;
    std::size_t changesUsed_ = 0;
    std::vector<html::Tokenizer> states_;
    std::string joined_;
};

}  // namespace veradiroz::walk
