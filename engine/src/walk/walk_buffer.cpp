/*
 * Keeps a window of the source's text in memory for the walk: the bytes ahead lie from position_
 * to end_, and Refill adds more behind them. They lie in storage_, or, with a lender, in memory it
 * lends, where data_ then points. Whenever the bytes ahead move, MoveAhead renumbers the indices,
 * so positions held elsewhere don't survive a refill. Where lines end at CR, 0x1A ends the text,
 * and ReadTail then hands out it and everything after it.
 */
#include "walk/walk_buffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace veradiroz::walk {

namespace {
constexpr std::size_t kBlock = std::size_t{512} << 10;
// Room kept in front of the position, so that a short replacement needs no
// move of the bytes ahead.
constexpr std::size_t kFrontRoom = 256;
constexpr char kTextEnd = '\x1A';
}  // namespace

// A lookahead above kMaxKept rules the lender out, because the bytes kept at a refill could exceed
// what Lend accepts.
WalkBuffer::WalkBuffer(ByteSource& source, bool linesEndAtCr, std::size_t lookahead, ByteLender* lender)
    : source_(source),
      linesEndAtCr_(linesEndAtCr),
      lookahead_(lookahead),
      lender_(lookahead <= ByteLender::kMaxKept ? lender : nullptr),
      storage_(std::make_unique_for_overwrite<char[]>(kBlock + lookahead + kFrontRoom)),
      data_(storage_.get()),
      capacity_(kBlock + lookahead + kFrontRoom),
      position_(kFrontRoom),
      end_(kFrontRoom),
      scannedForCrUpTo_(kFrontRoom) {}

// Remembers how far it has searched, so calls repeated after each refill look only at new bytes.
// False means no CR is among the bytes ahead yet.
bool WalkBuffer::ScanForLineEnd() {
    // A CR that a replacement inserted is an ordinary byte of the line.
    scannedForCrUpTo_ = std::max(scannedForCrUpTo_, position_ + insertedAhead_);
    if (scannedForCrUpTo_ >= end_) {
        return false;
    }
    if (const void* cr = std::memchr(data_ + scannedForCrUpTo_, '\r', end_ - scannedForCrUpTo_)) {
        lineEnd_ = static_cast<std::size_t>(static_cast<const char*>(cr) - data_);
        return true;
    }
    scannedForCrUpTo_ = end_;
    return false;
}

void WalkBuffer::Refill() {
    assert(!sourceDone_);
    if (lender_ != nullptr) {
        assert(insertedAhead_ == 0 && end_ - position_ < std::max<std::size_t>(lookahead_, 2));
        const ByteLender::Lent lent = lender_->Lend({data_ + position_, end_ - position_});
        // Lent bytes begin with the kept ones, so the position becomes 0 and end_ the kept size.
        // With 10 bytes kept and 110 lent, TakeRead sees 100 new bytes from index 10.
        MoveAhead(0);
        data_ = lent.bytes.data();
        TakeRead(end_, lent.bytes.size() - end_);
        return;
    }
    // Ensures at least 256 KiB free at the back, by sliding the bytes ahead forward or, if that is
    // not enough, by growing. The read below therefore never asks for 0 bytes, whose result would
    // pass for the end of the source.
    if (capacity_ - end_ < kBlock / 2) {
        const std::size_t size = end_ - position_;
        if (size + kFrontRoom + kBlock / 2 <= capacity_) {
            std::memmove(storage_.get() + kFrontRoom, storage_.get() + position_, size);
            MoveAhead(kFrontRoom);
        } else {
            Grow(size + kFrontRoom + kBlock, kFrontRoom);
        }
    }
    TakeRead(end_, source_.Read(storage_.get() + end_, capacity_ - end_));
}

// The n bytes from start on were just read.
void WalkBuffer::TakeRead(std::size_t start, std::size_t n) {
    if (n == 0) {
        sourceDone_ = true;
        return;
    }
    end_ = start + n;
    if (linesEndAtCr_) {
        if (const void* textEnd = std::memchr(data_ + start, kTextEnd, n)) {
            const std::size_t at = static_cast<const char*>(textEnd) - data_;
            // Saved before end_ is cut back to the 0x1A, as these bytes are already gone from the
            // source. If 300 to 800 was just read and 0x1A is at 500, the tail keeps 300 bytes,
            // the 0x1A included.
            tailReadWithText_.assign(data_ + at, end_ - at);
            stoppedAtTextEnd_ = true;
            end_ = at;
            sourceDone_ = true;
        }
    }
}

LineEnd WalkBuffer::EndLine() {
    assert(AtLineEnd() && insertedAhead_ == 0);
    // A CR that is the last byte ahead says nothing yet about an LF after it, so more is read
    // first; Refill renumbers lineEnd_ along with the rest.
    while (lineEnd_ + 1 == end_ && !sourceDone_) {
        Refill();
    }
    const bool withLf = lineEnd_ + 1 < end_ && data_[lineEnd_ + 1] == '\n';
    const std::size_t size = withLf ? 2 : 1;
    position_ = lineEnd_ + size;
    fileOffset_ += size;
    fileByteBefore_ = '\n';
    lineEnd_ = kUnknown;
    scannedForCrUpTo_ = position_;
    return withLf ? LineEnd::CrLf : LineEnd::Cr;
}

std::string_view WalkBuffer::ReadTail() {
    assert(stoppedAtTextEnd_);
    if (!tailHandedOut_) {
        tailHandedOut_ = true;
        return tailReadWithText_;
    }
    // Reads over the whole of storage_, so a returned view holds only until the next call. An
    // empty one means the source has ended.
    return {storage_.get(), source_.Read(storage_.get(), capacity_)};
}

// Moves the bytes ahead so that at least `room` bytes are free before them.
void WalkBuffer::MakeFrontRoom(std::size_t room) {
    const std::size_t size = end_ - position_;
    const std::size_t newPosition = room + kFrontRoom;
    const std::size_t needed = newPosition + size + lookahead_ + kBlock;
    if (needed > capacity_) {
        Grow(needed, newPosition);
    } else {
        std::memmove(storage_.get() + newPosition, storage_.get() + position_, size);
        MoveAhead(newPosition);
    }
}

void WalkBuffer::Grow(std::size_t newCapacity, std::size_t newPosition) {
    // Growing by at least half keeps repeated small demands from copying the bytes each time.
    newCapacity = std::max(newCapacity, capacity_ + capacity_ / 2);
    auto bigger = std::make_unique_for_overwrite<char[]>(newCapacity);
    std::memcpy(bigger.get() + newPosition, storage_.get() + position_, end_ - position_);
    storage_ = std::move(bigger);
    data_ = storage_.get();
    capacity_ = newCapacity;
    MoveAhead(newPosition);
}

// Renumbers the indices after the bytes ahead were copied to newPosition.
void WalkBuffer::MoveAhead(std::size_t newPosition) {
    // The search mark may lag behind the position, and the unsigned subtraction would then wrap.
    // Moving position 300 to 256 takes a mark of 340 to 296, and one of 280 to 256.
    scannedForCrUpTo_ = std::max(scannedForCrUpTo_, position_) - position_ + newPosition;
    if (lineEnd_ != kUnknown) {
        lineEnd_ = lineEnd_ - position_ + newPosition;
    }
    end_ = end_ - position_ + newPosition;
    // Set last, since the lines above measure from the old position.
    position_ = newPosition;
}

}  // namespace veradiroz::walk
