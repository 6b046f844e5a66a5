#include "count/chunked_count.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "walk/encoded_lists.h"
#include "walk/plan.h"
#include "walk/piece_source.h"
#include "walk/threads.h"
#include "walk/walker.h"

namespace veradiroz {

namespace {
// The most threads a count takes: beyond them the reading and the join on
// the caller's thread bound it.
constexpr std::size_t kMostThreads = 6;
// A source shorter than this many chunks is counted in one walk: a file of
// 1 MiB counts faster so, one of 2 MiB in chunks.
constexpr std::uint64_t kFewestChunks = 2;
// ThreadsThatFit reckons with a thread's two chunks.
static_assert(ChunkedCount::kChunkSize <= walk::kThreadBuffers / 2);
}  // namespace

std::size_t ChunkThreadsFor(std::uint64_t size) {
    const auto processors = static_cast<std::size_t>(walk::Processors());
    if (processors < 2 || size < kFewestChunks * ChunkedCount::kChunkSize) {
        return 0;
    }
    return walk::ThreadsThatFit(std::min(processors, kMostThreads));
}

}  // namespace veradiroz

namespace veradiroz::count {

namespace {

using walk::PieceState;
using walk::PieceWalk;
using walk::Plan;
using walk::ProseState;
using walk::Walker;

constexpr std::size_t kNearCheckpoints = 16;  // every 64 bytes up to 1 KiB
constexpr std::size_t kNearStep = 64;
constexpr std::size_t kFarStep = std::size_t{8} << 10;
// How far past a chunk's end it is read: a step there reads up to the
// lookahead, and the comment rule five bytes.
constexpr std::size_t kTailRoom = 64;

// The offsets into a chunk at which a walk of it reports where it stands.
void MakeCheckpoints(std::uint64_t size, std::vector<std::uint64_t>& checkpoints) {
    checkpoints.clear();
    for (std::size_t i = 1; i <= kNearCheckpoints && i * kNearStep < size; ++i) {
        checkpoints.push_back(i * kNearStep);
    }
    for (std::uint64_t at = kFarStep; at < size; at += kFarStep) {
        checkpoints.push_back(at);
    }
    checkpoints.push_back(size);
}

struct Chunk {
    std::unique_ptr<char[]> bytes;  // the slot's, reused
    std::uint64_t readFrom = 0;     // the offset of bytes[0]
    std::uint64_t readEnd = 0;      // the offset after the last byte read
    std::uint64_t begin = 0;        // the chunk's first position
    std::uint64_t end = 0;          // and the one after its last
    bool last = false;              // the source ends within it
    std::vector<std::uint64_t> checkpoints;
    std::vector<PieceState> guess;  // where the guess stood at each checkpoint it reached
    bool guessed = false;           // or read alone, the text being walked in order
    std::uint64_t matches = 0;      // the guess's count
    // Walked in order, a chunk is scanned first by its thread from the true
    // state at its start, the scan of the chunk before having passed it on.
    bool scanned = false;
    html::Tokenizer scanStart;
    html::Tokenizer scanEnd;  // at the chunk's end
    std::vector<html::RegionChange> changes;
    std::exception_ptr error;
    bool ready = false;  // under the mutex

    [[nodiscard]] std::string_view Piece() const {
        return {bytes.get() + (begin - readFrom), static_cast<std::size_t>(readEnd - begin)};
    }
    // The bytes from..to, as far as they were read.
    [[nodiscard]] std::string_view Bytes(std::uint64_t from, std::uint64_t to) const {
        from = std::clamp(from, readFrom, readEnd);
        to = std::clamp(to, from, readEnd);
        return {bytes.get() + (from - readFrom), static_cast<std::size_t>(to - from)};
    }
    // The guess reached the chunk's end: no 0x1A before it ended the text.
    [[nodiscard]] bool GuessReachedEnd() const { return guess.size() == checkpoints.size(); }
};

class ChunkCounter {
public:
    ChunkCounter(const Plan& plan, const ReadAt& read, std::uint64_t start, const ChunkedCount& how)
        : plan_(plan),
          read_(read),
          start_(start),
          chunkSize_(std::max<std::size_t>(how.chunkSize, 1)),
          tail_(plan.lookahead + kTailRoom),
          textStart_(&plan.scanRules),
          chunks_(2 * std::max<std::size_t>(how.threads, 1)),
          scanStart_(textStart_),
          trueScan_(textStart_) {
        for (Chunk& chunk : chunks_) {
            chunk.bytes = std::make_unique_for_overwrite<char[]>(chunkSize_ + 2 + tail_);
        }
        try {
            threads_.reserve(how.threads);
            while (threads_.size() < how.threads) {
                threads_.emplace_back([this] { Work(); });
            }
        } catch (...) {  // no thread to be had: std::system_error, or no memory for it
            // The threads started share the chunks; where none could be, the
            // caller's thread takes each chunk itself (Await).
        }
    }

    ~ChunkCounter() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        chunkFreed_.notify_all();
        scanKnown_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    ChunkCounter(const ChunkCounter&) = delete;
    ChunkCounter& operator=(const ChunkCounter&) = delete;

    std::uint64_t Count(std::uint64_t sniffFrom, const TakeBytes& sniff);

private:
    // The offset at which chunk i nominally begins.
    [[nodiscard]] std::uint64_t Nominal(std::uint64_t i) const { return i == 0 ? start_ : start_ + i * chunkSize_; }
    // A chunk begins one byte late where a CR LF stands across its
    // nominal start, so that no walk begins on a LF that ends a line.
    [[nodiscard]] static bool CrLfAcross(const Chunk& chunk, std::uint64_t at) {
        return at > chunk.readFrom && at < chunk.readEnd && chunk.bytes[at - 1 - chunk.readFrom] == '\r' &&
               chunk.bytes[at - chunk.readFrom] == '\n';
    }

    void Work();
    void Take(std::uint64_t i, bool guess);
    // Reads size bytes at offset, fewer only at the end of the source.
    [[nodiscard]] std::size_t ReadFully(char* buffer, std::size_t size, std::uint64_t offset) const;
    void Fill(Chunk& chunk, std::uint64_t i);
    void Guess(Chunk& chunk) const;
    void ScanInOrder(Chunk& chunk, std::uint64_t i);
    void PassOnScan(std::uint64_t i, const html::Tokenizer& state);
    Chunk& Await(std::uint64_t i);
    void Free(std::uint64_t i);
    bool Join(const Chunk& chunk);

    const Plan& plan_;
    const ReadAt& read_;
    std::uint64_t start_;
    std::size_t chunkSize_;
    std::size_t tail_;
    // Where a text begins, and every guess with it.
    const html::Tokenizer textStart_;
    // Chunk i lives in chunks_[i % size]; the threads claim them in order
    // up to the ones the caller has not joined yet.
    std::vector<Chunk> chunks_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable chunkFreed_;                                   // the threads wait for a free chunk
    std::condition_variable chunkReady_;                                   // the caller for the next one
    std::uint64_t claimed_ = 0;                                            // under mutex_
    std::uint64_t freed_ = 0;                                              // chunks joined, under mutex_
    std::uint64_t lastChunk_ = std::numeric_limits<std::uint64_t>::max();  // known so far, under mutex_
    bool stop_ = false;                                                    // under mutex_
    // Under mutex_: false once the text has ended, and while guesses keep
    // missing (inside long raw text or comments, where the guess reads
    // tags that are none): the chunks are then read alone, and walked here
    // in order, until one begins in the state a text begins in.
    bool guessing_ = true;
    // Under mutex_: the true state of the scan at the start of chunk
    // scanKnownFor_, which the chunk's thread scans on from, when it was
    // claimed while the chunks are walked in order; false once the text has
    // ended.
    std::condition_variable scanKnown_;
    std::uint64_t scanKnownFor_ = 0;
    html::Tokenizer scanStart_;
    bool walking_ = true;

    // The caller's, while it joins: the true state after the chunks joined.
    html::Tokenizer trueScan_;
    bool trueComment_ = false;
    ProseState trueProse_;
    bool textEnded_ = false;
    std::uint64_t matches_ = 0;
};

void ChunkCounter::Work() {
    for (;;) {
        std::uint64_t i = 0;
        bool guess = false;
        {
            std::unique_lock lock(mutex_);
            chunkFreed_.wait(lock, [&] { return stop_ || claimed_ < freed_ + chunks_.size(); });
            if (stop_ || claimed_ > lastChunk_) {
                return;
            }
            i = claimed_++;
            guess = guessing_;
        }
        Take(i, guess);
    }
}

// Reads chunk i, guesses it or scans it in order, and hands it to the caller.
void ChunkCounter::Take(std::uint64_t i, bool guess) {
    Chunk& chunk = chunks_[i % chunks_.size()];
    try {
        Fill(chunk, i);
        if (guess) {
            Guess(chunk);
        } else {
            ScanInOrder(chunk, i);
        }
    } catch (...) {
        chunk.error = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        chunk.ready = true;
        if (chunk.last || chunk.error) {
            lastChunk_ = std::min(lastChunk_, i);
        }
    }
    chunkReady_.notify_one();
}

std::size_t ChunkCounter::ReadFully(char* buffer, std::size_t size, std::uint64_t offset) const {
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = read_(buffer + got, size - got, offset + got);
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

void ChunkCounter::Fill(Chunk& chunk, std::uint64_t i) {
    const std::uint64_t nominal = Nominal(i);
    const std::uint64_t nextNominal = Nominal(i + 1);
    chunk.readFrom = i == 0 ? nominal : nominal - 1;
    const std::size_t wanted = static_cast<std::size_t>(nextNominal + 1 + tail_ - chunk.readFrom);
    chunk.guess.clear();
    chunk.guessed = false;
    chunk.scanned = false;
    chunk.changes.clear();
    chunk.matches = 0;
    chunk.error = nullptr;
    chunk.readEnd = chunk.readFrom + ReadFully(chunk.bytes.get(), wanted, chunk.readFrom);
    chunk.last = chunk.readEnd <= nextNominal;
    chunk.begin = std::min(nominal + (CrLfAcross(chunk, nominal) ? 1 : 0), chunk.readEnd);
    chunk.end = chunk.last ? chunk.readEnd : nextNominal + (CrLfAcross(chunk, nextNominal) ? 1 : 0);
    chunk.end = std::max(chunk.end, chunk.begin);
    MakeCheckpoints(chunk.end - chunk.begin, chunk.checkpoints);
}

void ChunkCounter::Guess(Chunk& chunk) const {
    const PieceWalk piece{chunk.Piece(), textStart_, false, chunk.checkpoints,
                          [&chunk](std::size_t, const PieceState& state) {
                              chunk.guess.push_back(state);
                              return false;
                          }};
    chunk.matches = Walker(plan_, piece).Run();
    chunk.guessed = true;
}

// Scans the chunk from the true state at its start, once the chunk before
// passes it on, and passes on the state at its end.
void ChunkCounter::ScanInOrder(Chunk& chunk, std::uint64_t i) {
    {
        std::unique_lock lock(mutex_);
        scanKnown_.wait(lock, [&] { return stop_ || !walking_ || scanKnownFor_ >= i; });
        if (stop_ || !walking_ || scanKnownFor_ != i) {
            return;
        }
        chunk.scanStart = scanStart_;
    }
    const std::string_view piece = chunk.Piece();
    const auto limit = static_cast<std::size_t>(chunk.end - chunk.begin);
    html::RawTextScanner scanner(chunk.scanStart);
    const auto found = [&chunk](const html::RegionChange& change) { chunk.changes.push_back(change); };
    // The walk asks no region past the chunk's end. A walk that asks none
    // at all keeps the state a text begins in, as its guesses and walks
    // again do: the tokenizer's real state would never equal theirs, and
    // every chunk guessed after it would be walked again whole.
    if (plan_.AsksRegions()) {
        scanner.Scan(piece.data(), limit, found);
    }
    chunk.scanEnd = scanner.State();
    chunk.scanned = true;
    PassOnScan(i + 1, chunk.scanEnd);
}

void ChunkCounter::PassOnScan(std::uint64_t i, const html::Tokenizer& state) {
    {
        const std::lock_guard lock(mutex_);
        if (scanKnownFor_ >= i) {
            return;
        }
        scanKnownFor_ = i;
        scanStart_ = state;
    }
    scanKnown_.notify_all();
}

Chunk& ChunkCounter::Await(std::uint64_t i) {
    if (threads_.empty()) {
        // No thread to take the chunk: this one reads and counts it.
        bool guess = false;
        {
            const std::lock_guard lock(mutex_);
            claimed_ = i + 1;
            guess = guessing_;
        }
        Take(i, guess);
    }
    Chunk& chunk = chunks_[i % chunks_.size()];
    std::unique_lock lock(mutex_);
    chunkReady_.wait(lock, [&] { return chunk.ready; });
    return chunk;
}

void ChunkCounter::Free(std::uint64_t i) {
    {
        const std::lock_guard lock(mutex_);
        chunks_[i % chunks_.size()].ready = false;
        freed_ = i + 1;
    }
    chunkFreed_.notify_one();
}

// Adds the chunk's count from the true state at its start, and moves that
// state to its end. True where the guess held within the near checkpoints.
bool ChunkCounter::Join(const Chunk& chunk) {
    if (chunk.scanned && chunk.scanStart == trueScan_) {
        const std::uint64_t end[] = {chunk.end - chunk.begin};
        bool reachedEnd = false;
        bool insideComment = false;
        ProseState prose;
        PieceWalk piece{chunk.Piece(),
                        trueScan_,
                        trueComment_,
                        end,
                        [&](std::size_t, const PieceState& state) {
                            reachedEnd = true;
                            insideComment = state.insideComment;
                            prose = state.prose;
                            return true;
                        },
                        &chunk.changes};
        piece.prose = trueProse_;
        matches_ += Walker(plan_, piece).Run();
        if (reachedEnd) {
            trueScan_ = chunk.scanEnd;
            trueComment_ = insideComment;
            trueProse_ = prose;
        } else {
            textEnded_ = true;
        }
        return false;
    }
    if (chunk.guessed && trueScan_ == textStart_ && !trueComment_ && trueProse_ == ProseState{}) {
        matches_ += chunk.matches;
        if (chunk.GuessReachedEnd()) {
            trueScan_ = chunk.guess.back().scan;
            trueComment_ = chunk.guess.back().insideComment;
            trueProse_ = chunk.guess.back().prose;
        } else {
            textEnded_ = true;
        }
        return true;
    }
    // Walked again from the true state, up to where the guess holds.
    std::size_t met = chunk.checkpoints.size();
    bool reachedEnd = false;
    PieceState end;
    PieceWalk piece{
        chunk.Piece(), trueScan_, trueComment_, chunk.checkpoints, [&](std::size_t i, const PieceState& state) {
            if (i < chunk.guess.size() && state.scan == chunk.guess[i].scan &&
                state.insideComment == chunk.guess[i].insideComment && state.prose == chunk.guess[i].prose) {
                met = i;
                return true;
            }
            if (i + 1 == chunk.checkpoints.size()) {
                reachedEnd = true;
                end = state;
            }
            return false;
        }};
    piece.prose = trueProse_;
    const std::uint64_t matches = Walker(plan_, piece).Run();
    if (met < chunk.checkpoints.size()) {
        matches_ += matches + (chunk.matches - chunk.guess[met].matchesBefore);
        reachedEnd = chunk.GuessReachedEnd();
        if (reachedEnd) {
            end = chunk.guess.back();
        }
    } else {
        matches_ += matches;
    }
    if (reachedEnd) {
        trueScan_ = end.scan;
        trueComment_ = end.insideComment;
        trueProse_ = end.prose;
    } else {
        textEnded_ = true;
    }
    return met < chunk.checkpoints.size() && chunk.checkpoints[met] <= kNearCheckpoints * kNearStep;
}

std::uint64_t ChunkCounter::Count(std::uint64_t sniffFrom, const TakeBytes& sniff) {
    bool sniffing = true;
    std::uint64_t sniffed = sniffFrom;
    // The chunks begin at start; what sniff wants before it is read here.
    if (sniffFrom < start_) {
        std::string before(static_cast<std::size_t>(start_ - sniffFrom), '\0');
        before.resize(ReadFully(before.data(), before.size(), sniffFrom));
        sniffed += before.size();
        sniffing = before.empty() || sniff(before);
    }
    bool guessing = true;  // as guessing_ was last set
    int missesInARow = 0;
    for (std::uint64_t i = 0;; ++i) {
        const Chunk& chunk = Await(i);
        if (chunk.error) {
            std::rethrow_exception(chunk.error);
        }
        if (sniffing) {
            const std::uint64_t to = chunk.last ? chunk.readEnd : Nominal(i + 1);
            const std::string_view bytes = chunk.Bytes(std::max(sniffed, Nominal(i)), to);
            if (!bytes.empty()) {
                sniffed = std::max(sniffed, to);
                sniffing = sniff(bytes);
            }
        }
        if (!textEnded_) {
            const bool held = Join(chunk);
            // Two guesses in a row that held only far into their chunks, or
            // not at all, and the chunks after them are walked in order.
            if (chunk.guessed) {
                missesInARow = held ? 0 : missesInARow + 1;
            }
            // Walked in order, the chunks are guessed again from one that
            // begins where a text begins.
            const bool atStart = trueScan_ == textStart_ && !trueComment_;
            const bool guess = !textEnded_ && (guessing ? missesInARow < 2 : atStart);
            if (guess != guessing) {
                guessing = guess;
                missesInARow = 0;
                const std::lock_guard lock(mutex_);
                guessing_ = guess;
            }
            if (textEnded_) {
                {
                    const std::lock_guard lock(mutex_);
                    walking_ = false;
                }
                scanKnown_.notify_all();
            } else {
                PassOnScan(i + 1, trueScan_);
            }
        }
        // Past the text's end the chunks are read for sniff alone.
        if (chunk.last || (textEnded_ && !sniffing)) {
            break;
        }
        Free(i);
    }
    return matches_;
}

}  // namespace

}  // namespace veradiroz::count

namespace veradiroz {

std::uint64_t CountMatchesInChunks(const ReadAt& read, std::uint64_t start, std::uint64_t sniffFrom,
                                   const TakeBytes& sniff, const MatchRules& rules, TextForm form,
                                   const ChunkedCount& how) {
    if (EntriesIn(rules, form).search.empty()) {
        // Nothing to count; sniff still sees the bytes.
        std::string buffer(how.chunkSize, '\0');
        for (std::uint64_t at = sniffFrom;;) {
            const std::size_t n = read(buffer.data(), buffer.size(), at);
            if (n == 0 || !sniff({buffer.data(), n})) {
                return 0;
            }
            at += n;
        }
    }
    const walk::Plan plan(rules, walk::Mode::Count, form);
    count::ChunkCounter counter(plan, read, start, how);
    return counter.Count(sniffFrom, sniff);
}

}  // namespace veradiroz
