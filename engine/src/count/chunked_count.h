// Counting a long file's matches in chunks, on several threads at once.
//
// A count steps over every position of the text and carries two states
// along: the tokenizer's, which tells where raw text and attribute values
// lie, and the comment rule's. Whether a position matches depends on those
// two and on the bytes from it on, nothing else. So each thread reads the
// next chunk of the file at its offset and counts it as if the text began
// there: a guess, as ScanAheadSource guesses its blocks. It notes where it
// stood at checkpoints: every 64 bytes up to 1 KiB, then every 8 KiB, and
// at the chunk's end. The caller's thread joins the chunks in order. Where
// the true state at a chunk's start is the state a text begins in, the
// guess holds as it is. Otherwise the chunk is walked again from the true
// state up to the first checkpoint at which the guess stood in that same
// state, and the guess's count from there on is taken, since equal states
// give equal futures; where they never meet, the chunk is walked again
// whole. Most chunks begin in text between tags and need nothing walked
// again; one that begins inside a tag needs a few bytes.
//
// Where guesses keep missing (in a page inside one long comment or
// script), the chunks are walked in order instead: each chunk's thread
// scans it from the true state that the scan of the chunk before passed on,
// and the caller's thread walks it with what that scan found. Guessing
// resumes at a chunk that begins in the state a text begins in.
//
// A chunk begins at a fixed offset, or one byte later where a CR LF would
// be cut in two, and is read with the bytes a step at its end reads beyond
// it. Memory stays bounded: two chunks a thread.
//
// The caller's thread also hands the file's bytes in order to the encoding
// check, which must see them all, one chunk after the other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "count/byte_input.h"
#include "veradiroz/matching.h"

namespace veradiroz {

struct ChunkedCount {
    static constexpr std::size_t kChunkSize = std::size_t{1} << 20;
    std::size_t chunkSize = kChunkSize;
    // Besides the caller's; with none (or where none can be started) the
    // caller's thread reads and counts each chunk itself.
    std::size_t threads = 2;
};

// How many threads count a source of size bytes in chunks: none where it is
// too short for them to pay, or the process has one processor.
[[nodiscard]] std::size_t ChunkThreadsFor(std::uint64_t size);

// The number of matches from offset start to the source's end, as
// CountMatchesIn gives it. Every byte from sniffFrom on goes to sniff, in
// order, until it wants no more; past the end of the text (0x1A) it is read
// for sniff alone. A failure to read, or of sniff, is raised once the chunks
// before it are joined, and no thread outlives the call.
[[nodiscard]] std::uint64_t CountMatchesInChunks(const ReadAt& read, std::uint64_t start, std::uint64_t sniffFrom,
                                                 const TakeBytes& sniff, const MatchRules& rules, TextForm form,
                                                 const ChunkedCount& how);

}  // namespace veradiroz
