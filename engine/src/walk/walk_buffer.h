// The bytes a walk has ahead of it.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "veradiroz/matching.h"

namespace veradiroz::walk {

enum class LineEnd { Cr, CrLf };

// A source that lends the walk its bytes where they lie instead of copying
// them into the walk's buffer, with the few bytes the walk still needs from
// the bytes lent before put right in front of them.
class ByteLender {
public:
    static constexpr std::size_t kMaxKept = 4096;

    struct Lent {
        std::string_view bytes;
    };

    // The next bytes of the source, right after a copy of kept (at most
    // kMaxKept bytes, which may lie in the bytes lent before); kept alone
    // once the source has ended. Good until the next call.
    [[nodiscard]] virtual Lent Lend(std::string_view kept) = 0;

protected:
    ~ByteLender() = default;
};

// Holds the rest of the current line as it now stands, from the walk's
// position on: first the text that replacements inserted, then the file's
// own bytes read so far. No index into the storage leaves this class; the
// walker sees the bytes ahead only as the view Ahead() or a change returns,
// and every change may move the storage, so a view is good until the next
// change only.
//
// A walk that replaces nothing may read its bytes where a lender keeps them:
// it asks for more only when it has passed all it has, or holds less than
// the lookahead of an unfinished line, or a CR whose next byte it must see,
// so what it keeps is always less than the lookahead.
class WalkBuffer {
public:
    // With linesEndAtCr, a CR among the file's own bytes ends the line and
    // 0x1A ends the text; otherwise the whole text is one line. With a
    // lender (the source itself), and a lookahead it can keep, the bytes are
    // read where it lends them, and Replace must not be called.
    WalkBuffer(ByteSource& source, bool linesEndAtCr, std::size_t lookahead, ByteLender* lender = nullptr);

    // The rest of the line as far as it is read: up to the line end when
    // that is known, else up to the last byte read.
    [[nodiscard]] std::string_view Ahead() const { return {data_ + position_, Limit() - position_}; }
    // Whether Ahead() is the whole rest of the line.
    [[nodiscard]] bool LineComplete() const { return lineEnd_ != kUnknown || sourceDone_; }
    [[nodiscard]] bool LineEndKnown() const { return lineEnd_ != kUnknown; }
    [[nodiscard]] bool AtLineEnd() const { return lineEnd_ == position_; }
    [[nodiscard]] bool SourceDone() const { return sourceDone_; }
    // How many bytes at the start of Ahead() replacements inserted.
    [[nodiscard]] std::size_t InsertedAhead() const { return insertedAhead_; }
    // The file's bytes passed or replaced so far.
    [[nodiscard]] std::uint64_t FileOffset() const { return fileOffset_; }
    // The file's byte right before FileOffset() (LF after a line end), or
    // the one a piece begins after.
    [[nodiscard]] unsigned char FileByteBefore() const { return fileByteBefore_; }
    void SetFileByteBefore(unsigned char byte) { fileByteBefore_ = byte; }

    // The first n bytes of Ahead() are done.
    std::string_view Pass(std::size_t n) {
        assert(n <= Limit() - position_);
        const std::size_t fromInserted = std::min(insertedAhead_, n);
        if (n > fromInserted) {
            fileByteBefore_ = static_cast<unsigned char>(data_[position_ + n - 1]);
        }
        insertedAhead_ -= fromInserted;
        fileOffset_ += n - fromInserted;
        position_ += n;
        return Ahead();
    }
    // The first searchLength bytes of Ahead() give way to replacement, which
    // then starts Ahead().
    [[nodiscard]] std::string_view Replace(std::size_t searchLength, std::string_view replacement) {
        assert(lender_ == nullptr);
        Pass(searchLength);
        if (position_ < replacement.size()) {
            MakeFrontRoom(replacement.size());
        }
        position_ -= replacement.size();
        std::memcpy(storage_.get() + position_, replacement.data(), replacement.size());
        insertedAhead_ += replacement.size();
        return Ahead();
    }
    // The CR at Ahead()[offset], one of the file's own bytes, ends the line.
    void MarkLineEnd(std::size_t offset) {
        assert(insertedAhead_ == 0 && lineEnd_ == kUnknown && data_[position_ + offset] == '\r');
        lineEnd_ = position_ + offset;
    }
    // Looks for the line end among the file's own bytes read so far; true
    // once it is known.
    bool FindLineEnd() { return lineEnd_ != kUnknown || ScanForLineEnd(); }
    // Reads more of the source; only while !SourceDone().
    void Refill();
    // Passes the line end at the position, reading on to see whether a LF
    // belongs to it.
    LineEnd EndLine();

    // Where 0x1A ended the text: the bytes from it on, read so far and then
    // piece by piece; an empty piece at the end.
    [[nodiscard]] bool StoppedAtTextEnd() const { return stoppedAtTextEnd_; }
    [[nodiscard]] std::string_view ReadTail();

private:
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

    [[nodiscard]] std::size_t Limit() const { return lineEnd_ != kUnknown ? lineEnd_ : end_; }
    bool ScanForLineEnd();
    void TakeRead(std::size_t start, std::size_t n);
    void MakeFrontRoom(std::size_t room);
    void MoveAhead(std::size_t newPosition);
    void Grow(std::size_t newCapacity, std::size_t newPosition);

    ByteSource& source_;
    bool linesEndAtCr_;
    std::size_t lookahead_;
    ByteLender* lender_;

    std::unique_ptr<char[]> storage_;
    const char* data_;  // what the indices below count from: storage_, or the bytes lent
    std::size_t capacity_ = 0;
    std::size_t position_ = 0;
    std::size_t end_ = 0;  // the last byte read, plus one
    std::size_t insertedAhead_ = 0;
    std::size_t lineEnd_ = kUnknown;
    std::size_t scannedForCrUpTo_ = 0;
    bool sourceDone_ = false;
    std::uint64_t fileOffset_ = 0;
    unsigned char fileByteBefore_ = '\n';

    bool stoppedAtTextEnd_ = false;
    std::string tailReadWithText_;
    bool tailHandedOut_ = false;
};

}  // namespace veradiroz::walk
