#include "scan_ahead.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace veradiroz::walk {

namespace {
// A guess records its state every kNearStep bytes up to kNear, where a block
// that begins inside a tag meets it, then every kFarStep bytes, for blocks
// that begin inside raw text or a comment, and at the block's end.
constexpr std::size_t kNearStep = 64;
constexpr std::size_t kNear = 1024;
constexpr std::size_t kFarStep = std::size_t{8} << 10;

std::size_t NextCheckpoint(std::size_t at, std::size_t size) {
    const std::size_t next = at < kNear ? at + kNearStep : (at / kFarStep + 1) * kFarStep;
    return std::min(next, size);
}

// Waits a little, awake, for what another thread is about to do: with a
// processor for each thread, a block passed on between two of them
// usually comes within microseconds, and a thread put to sleep takes
// longer than that to wake. Then the caller sleeps on its condition.
template <typename Ready>
void SpinFor(Ready ready) {
    for (int i = 0; i < 4096 && !ready(); ++i) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}
}  // namespace

ScanAheadSource::ScanAheadSource(ByteSource& source, RawTextRuns& runs, std::size_t syncBytes, std::size_t blockSize,
                                 ReadOn readOn, std::size_t scanThreads)
    : source_(source),
      runs_(runs),
      syncBytes_(syncBytes),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      readOn_(readOn),
      // A scanning thread that reads must take the blocks in order.
      scanThreads_(readOn == ReadOn::ScanThread ? 1 : std::max<std::size_t>(scanThreads, 1)),
      guessing_(scanThreads_ > 1),
      scanner_(runs.Rules()) {}

ScanAheadSource::~ScanAheadSource() { EndThread(); }

// Ends the threads. A read under way is finished and its block counted as
// filled, so that after StopScanning the blocks up to filled_ come first.
void ScanAheadSource::EndThread() {
    if (!scanners_.empty() || reader_.joinable()) {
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
        for (std::thread& scanner : scanners_) {
            scanner.join();
        }
        scanners_.clear();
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
        return {{at, kept.size() + n}, !block->holdsTextEnd};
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
            if (guessing_) {
                SpinFor([this] { return scanned_ > taken_; });
            }
            std::unique_lock lock(mutex_);
            blockScanned_.wait(lock, [this] { return scanned_ > taken_; });
            scannedSeen_ = scanned_;
        }
        Block& block = Current();
        if (guessing_ && !currentSettled_) {
            Settle(block);
            currentSettled_ = true;
        }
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
        currentSettled_ = false;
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
    scanner_.Scan(buffer, n, [this](const RegionChange& change) { runs_.AddChange(change); });
    handedOut_ += n;
    return n;
}

void ScanAheadSource::Start() {
    readOffset_ = handedOut_;
    trueStart_ = scanner_;
    try {
        scanners_.reserve(scanThreads_);
        while (scanners_.size() < scanThreads_) {
            if (guessing_) {
                scanners_.emplace_back(&ScanAheadSource::GuessBlocks, this);
            } else {
                scanners_.emplace_back(&ScanAheadSource::ScanBlocks, this, readOn_ == ReadOn::ScanThread);
            }
        }
    } catch (...) {  // no thread to be had: std::system_error, or no memory for it
        if (scanners_.empty()) {
            syncBytes_ = static_cast<std::size_t>(-1);  // everything is read and scanned here
            return;
        }
        // The threads started share the blocks.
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
    block.checkpoints.clear();
    block.holdsTextEnd = true;
    block.error = nullptr;
    block.offset = readOffset_;
    try {
        if (!block.bytes) {
            block.bytes = std::make_unique_for_overwrite<char[]>(kMaxKept + blockSize_);
        }
        block.size = source_.Read(Data(block), blockSize_);
    } catch (...) {
        block.size = 0;
        block.error = std::current_exception();
    }
    readOffset_ += block.size;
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
                          [&block](const RegionChange& change) { block.changes.push_back(change); });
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

// A guessing thread: takes the next block read, whichever thread had the
// one before, and guesses its changes. Blocks are passed on in order, each
// once it and all before it are guessed.
void ScanAheadSource::GuessBlocks() {
    for (;;) {
        std::uint64_t number = 0;
        std::optional<RawTextScanner> start;  // the true state at the block's start, in order
        SpinFor([this] { return !inOrder_ && claimed_ < filled_; });
        {
            // In order, a block is taken only once the true state at its
            // start is known: as a rule by the thread that has just scanned
            // the block before, which goes straight on, so that no block
            // waits for a thread to wake.
            std::unique_lock lock(mutex_);
            blockFilled_.wait(
                lock, [this] { return stop_ || (claimed_ < filled_ && (!inOrder_ || knownStartOf_ == claimed_)); });
            if (stop_) {
                return;
            }
            number = claimed_++;
            if (inOrder_) {
                start = trueStart_;
            }
        }
        Block& block = blocks_[number % kBlocks];
        try {
            Guess(block, start ? *start : RawTextScanner(runs_.Rules(), block.offset), start.has_value());
        } catch (...) {
            block.size = 0;  // no byte of it is handed out
            block.checkpoints.clear();
            block.error = std::current_exception();
        }
        bool passed = false;
        {
            const std::lock_guard lock(mutex_);
            if (start) {
                trueStart_ = block.guessEnd;
                knownStartOf_ = number + 1;
                if (start->State() == RawTextState(runs_.Rules())) {
                    inOrder_ = false;  // a guess would have held here
                }
            }
            block.guessed = true;
            while (scanned_ < claimed_ && blocks_[scanned_ % kBlocks].guessed) {
                blocks_[scanned_ % kBlocks].guessed = false;
                ++scanned_;
                passed = true;
            }
        }
        if (passed) {
            blockScanned_.notify_one();
        }
        if (start) {
            blockFilled_.notify_all();  // the other threads may take blocks again
        }
    }
}

// Scans the block from the state guessed for its start (the text's start
// state, or the true one once known), recording where the guess stood at
// each checkpoint. From the true state the walk meets it at the start, and
// only the start and the end are recorded; the end, where the walk would
// scan the whole block, keeps it right even then.
void ScanAheadSource::Guess(Block& block, RawTextScanner guess, bool fromTrueState) const {
    const auto found = [&block](const RegionChange& change) { block.changes.push_back(change); };
    for (std::size_t at = 0;;) {
        block.checkpoints.push_back(Checkpoint{at, guess.State(), block.changes.size()});
        if (at == block.size) {
            break;
        }
        if (at == 0) {
            // Looked for here, where the bytes are at hand, so that the walk
            // need not read them all once more for it.
            block.holdsTextEnd = std::memchr(Data(block), '\x1A', block.size) != nullptr;
        }
        const std::size_t next = fromTrueState ? block.size : NextCheckpoint(at, block.size);
        guess.Scan(Data(block) + at, next - at, found);
        at = next;
    }
    block.guessEnd = guess;
}

// Makes the block's changes those of the text scanned from its start: from
// the state scanner_ is in there, scans up to the first checkpoint at which
// the guess was in the same state, and from there on the guess's changes are
// the text's. A guess that never met it is left for the bytes scanned here.
void ScanAheadSource::Settle(Block& block) {
    if (block.size == 0) {
        return;
    }
    std::vector<RegionChange> settled;
    const auto found = [&settled](const RegionChange& change) { settled.push_back(change); };
    std::size_t done = 0;
    bool met = false;
    for (const Checkpoint& point : block.checkpoints) {
        scanner_.Scan(Data(block) + done, point.at - done, found);
        done = point.at;
        if (scanner_.State() == point.state) {
            if (done > 0) {
                settled.insert(settled.end(), block.changes.begin() + static_cast<std::ptrdiff_t>(point.changes),
                               block.changes.end());
                block.changes = std::move(settled);
            }
            scanner_ = block.guessEnd;
            met = true;
            break;
        }
    }
    if (!met) {
        block.changes = std::move(settled);
    }
    // Two guesses in a row that held only far into their blocks, or not at
    // all: the blocks after them are scanned in order.
    missesInARow_ = met && done <= kNear ? 0 : missesInARow_ + 1;
    if (missesInARow_ >= 2) {
        inOrder_ = true;
    }
    bool inOrder = false;
    {
        const std::lock_guard lock(mutex_);
        if (knownStartOf_ <= taken_) {
            trueStart_ = scanner_;
            knownStartOf_ = taken_ + 1;
        }
        inOrder = inOrder_;
    }
    if (inOrder) {
        blockFilled_.notify_all();  // the next block may be taken now
    }
}

}  // namespace veradiroz::walk
