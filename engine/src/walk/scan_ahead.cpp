#include "walk/scan_ahead.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

#include "walk/threads.h"

namespace veradiroz::walk {

ScanAheadSource::ScanAheadSource(ByteSource& source, html::RawTextRuns& runs, std::size_t syncBytes,
                                 std::size_t blockSize, ReadOn readOn)
    : source_(source),
      runs_(runs),
      syncBytes_(syncBytes),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      readOn_(readOn),
      scanner_(runs.Rules()) {}

ScanAheadSource::~ScanAheadSource() { EndThread(); }

// Ends the threads. A read under way is finished and its block counted as
// filled, so that after StopScanning the blocks up to filled_ come first.
void ScanAheadSource::EndThread() {
    if (scanThread_.joinable() || reader_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        blockFreed_.notify_all();
        blockFilled_.notify_all();
        blockScanned_.notify_all();
        if (reader_.joinable()) {
            reader_.join();
        }
        if (scanThread_.joinable()) {
            scanThread_.join();
        }
    }
}

void ScanAheadSource::StopScanning() {
    scanning_ = false;
    EndThread();
}

std::size_t ScanAheadSource::Read(char* buffer, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (!scanning_) {
        return ReadUnscanned(buffer, size);
    }
    if (!started_) {
        if (handedOut_ < syncBytes_) {
            return ReadHere(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, syncBytes_ - handedOut_)));
        }
        Start();
        if (!started_) {
            return ReadHere(buffer, size);
        }
    }
    const Block* block = BlockWithBytes();
    if (block == nullptr) {
        return 0;
    }
    const std::size_t n = HandOut(buffer, size);
    TakeChanges(*block);
    return n;
}

ByteLender::Lent ScanAheadSource::Lend(std::string_view kept) {
    if (kept.size() > kMaxKept) {
        throw std::length_error("ScanAheadSource::Lend: more kept than there is room for");
    }
    // What is kept may lie in the block about to be freed, or in lent_, or
    // be kept_ itself once the source has ended.
    if (!kept_) {
        kept_ = std::make_unique_for_overwrite<char[]>(kMaxKept);
    }
    if (!kept.empty()) {
        std::memmove(kept_.get(), kept.data(), kept.size());
    }
    if (scanning_ && started_) {
        Block* const block = BlockWithBytes();
        if (block == nullptr) {
            return {{kept_.get(), kept.size()}};
        }
        char* const at = Data(*block) + currentUsed_ - kept.size();
        std::memcpy(at, kept_.get(), kept.size());
        const std::size_t n = block->size - currentUsed_;
        currentUsed_ = block->size;
        handedOut_ += n;
        TakeChanges(*block);
        return {{at, kept.size() + n}};
    }
    if (!lent_) {
        lent_ = std::make_unique_for_overwrite<char[]>(kMaxKept + blockSize_);
    }
    char* const at = lent_.get() + kMaxKept - kept.size();
    std::memcpy(at, kept_.get(), kept.size());
    return {{at, kept.size() + Read(lent_.get() + kMaxKept, blockSize_)}};
}

// The current block, once scanned, with bytes left to hand out, moving on
// past those handed out whole; none at the end of the source.
ScanAheadSource::Block* ScanAheadSource::BlockWithBytes() {
    for (;;) {
        if (readOn_ == ReadOn::Caller) {
            ReadAhead();
        }
        if (taken_ == scannedSeen_) {
            std::unique_lock lock(mutex_);
            blockScanned_.wait(lock, [this] { return scanned_ > taken_; });
            scannedSeen_ = scanned_;
        }
        Block& block = Current();
        if (currentUsed_ < block.size) {
            return &block;
        }
        if (block.size == 0) {
            if (block.error) {
                std::rethrow_exception(block.error);
            }
            return nullptr;
        }
        {
            const std::lock_guard lock(mutex_);
            ++taken_;  // handed out whole: free to be read into again
        }
        blockFreed_.notify_one();
        currentUsed_ = 0;
        changesUsed_ = 0;
    }
}

// Tells runs the block's changes up to the bytes handed out. A run may
// begin right after them, as when they are scanned in ReadHere.
void ScanAheadSource::TakeChanges(const Block& block) {
    while (changesUsed_ < block.changes.size() && block.changes[changesUsed_].offset <= handedOut_) {
        runs_.AddChange(block.changes[changesUsed_++]);
    }
}

// Copies from the current block, which has bytes left.
std::size_t ScanAheadSource::HandOut(char* buffer, std::size_t size) {
    const Block& block = Current();
    const std::size_t n = std::min(size, block.size - currentUsed_);
    std::memcpy(buffer, Data(block) + currentUsed_, n);
    currentUsed_ += n;
    handedOut_ += n;
    return n;
}

// After StopScanning, with the thread ended: the blocks read ahead, scanned
// or not, then the source.
std::size_t ScanAheadSource::ReadUnscanned(char* buffer, std::size_t size) {
    for (; taken_ < filled_; ++taken_, currentUsed_ = 0, changesUsed_ = 0) {
        const Block& block = Current();
        if (currentUsed_ < block.size) {
            return HandOut(buffer, size);
        }
        if (block.size == 0) {
            if (block.error) {
                std::rethrow_exception(block.error);
            }
            return 0;
        }
    }
    const std::size_t n = source_.Read(buffer, size);
    handedOut_ += n;
    return n;
}

std::size_t ScanAheadSource::ReadHere(char* buffer, std::size_t size) {
    const std::size_t n = source_.Read(buffer, size);
    scanner_.Scan(buffer, n, [this](const html::RegionChange& change) { runs_.AddChange(change); });
    handedOut_ += n;
    return n;
}

void ScanAheadSource::Start() {
    const std::size_t wanted = readOn_ == ReadOn::OwnThread ? 2 : 1;
    const std::size_t fit = ThreadsThatFit(wanted);
    if (fit == 0) {
        syncBytes_ = static_cast<std::size_t>(-1);  // everything is read and scanned here
        return;
    }
    if (fit < wanted) {
        readOn_ = ReadOn::Caller;
    }
    try {
        scanThread_ = std::thread(&ScanAheadSource::ScanBlocks, this, readOn_ == ReadOn::ScanThread);
    } catch (...) {                                 // no thread to be had: std::system_error, or no memory for it
        syncBytes_ = static_cast<std::size_t>(-1);  // everything is read and scanned here
        return;
    }
    started_ = true;
    if (readOn_ == ReadOn::OwnThread) {
        try {
            reader_ = std::thread(&ScanAheadSource::ReadBlocks, this);
        } catch (...) {
            readOn_ = ReadOn::Caller;  // the scanning thread alone: the blocks are read here
        }
    }
}

// Reads into every free block, up to the end of the source or its failure,
// which the block where it happened keeps.
void ScanAheadSource::ReadAhead() {
    while (!sourceEnded_ && filled_ - taken_ < kBlocks) {
        ReadInto(blocks_[filled_ % kBlocks]);
        {
            const std::lock_guard lock(mutex_);
            ++filled_;
        }
        blockFilled_.notify_one();
    }
}

// Reads the next block of the source into a free block.
void ScanAheadSource::ReadInto(Block& block) {
    block.changes.clear();
    block.error = nullptr;
    try {
        if (!block.bytes) {
            block.bytes = std::make_unique_for_overwrite<char[]>(kMaxKept + blockSize_);
        }
        block.size = source_.Read(Data(block), blockSize_);
    } catch (...) {
        block.size = 0;
        block.error = std::current_exception();
    }
    sourceEnded_ = block.size == 0;
}

// The reading thread of ReadOn::OwnThread: fills each block as it is free,
// up to the end of the source or its failure.
void ScanAheadSource::ReadBlocks() {
    for (;;) {
        std::uint64_t number = 0;
        {
            std::unique_lock lock(mutex_);
            blockFreed_.wait(lock, [this] { return stop_ || filled_ - taken_ < kBlocks; });
            if (stop_) {
                return;
            }
            number = filled_;
        }
        ReadInto(blocks_[number % kBlocks]);
        {
            const std::lock_guard lock(mutex_);
            filled_ = number + 1;
        }
        blockFilled_.notify_one();
        if (sourceEnded_) {
            return;
        }
    }
}

// The scanning thread: scans the blocks in order as they are read, reading
// each one first where it reads them.
void ScanAheadSource::ScanBlocks(bool reads) {
    for (;;) {
        std::uint64_t number = 0;
        {
            std::unique_lock lock(mutex_);
            (reads ? blockFreed_ : blockFilled_).wait(lock, [this, reads] {
                return stop_ || (reads ? !sourceEnded_ && filled_ - taken_ < kBlocks : scanned_ < filled_);
            });
            if (stop_) {
                return;
            }
            number = scanned_;
        }
        Block& block = blocks_[number % kBlocks];
        if (reads) {
            ReadInto(block);
        }
        try {
            scanner_.Scan(Data(block), block.size,
                          [&block](const html::RegionChange& change) { block.changes.push_back(change); });
        } catch (...) {
            block.size = 0;  // no byte of it is handed out
            block.error = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            if (reads) {
                filled_ = number + 1;
            }
            scanned_ = number + 1;
        }
        blockScanned_.notify_one();
    }
}

}  // namespace veradiroz::walk
