// Reads a text for the walk and finds its raw text, on a second thread once
// the text is long.
//
//   RawTextRuns runs;
//   ScanAheadSource text(file, runs);
//   WalkBuffer buffer(text, ...);     // reads text; runs knows each byte read
//
// Following the tokenizer through every tag costs about as much as the rest
// of the walk, and it needs nothing of the walk's results. So the first
// bytes (syncBytes) are read and scanned in Read, as they are asked for, and
// a small page never starts a thread. After them Read keeps a few blocks
// read ahead, and a thread of its own scans each block while the walk is
// still on the ones before. Before Read hands out bytes, runs has learned
// every change up to their end. Memory stays bounded: kBlocks blocks.
//
// The source is read in order, by one thread at a time: the first bytes in
// Read, on the caller's thread; the blocks after them there too
// (ReadOn::Caller), or by the scanning thread just before it scans each one
// (ReadOn::ScanThread), or by a third thread that keeps the free blocks
// filled while the scan and the walk are on the ones before
// (ReadOn::OwnThread). Reading costs about as much processor time as the
// scan's thread has to spare, so a count, whose thread only walks, reads on
// a thread of its own where there are three processors for the three, and
// both the walk and the scan are left their own work. It may have been read
// a few blocks further than Read handed out when the walk stops. A failure
// to read is raised where the bytes that could not be read would have come.
// Where no thread can be started, blocks are read and scanned in Read; where
// only the scanning thread can, they are read in Read.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "veradiroz/matching.h"
#include "html/tokenizer.h"
#include "walk/walk_buffer.h"

namespace veradiroz::walk {

class ScanAheadSource final : public ByteSource, public ByteLender {
public:
    static constexpr std::size_t kSyncBytes = std::size_t{1} << 20;
    static constexpr std::size_t kBlockSize = std::size_t{256} << 10;
    enum class ReadOn { Caller, ScanThread, OwnThread };

    ScanAheadSource(ByteSource& source, html::RawTextRuns& runs, std::size_t syncBytes = kSyncBytes,
                    std::size_t blockSize = kBlockSize, ReadOn readOn = ReadOn::Caller);
    ~ScanAheadSource() override;
    ScanAheadSource(const ScanAheadSource&) = delete;
    ScanAheadSource& operator=(const ScanAheadSource&) = delete;

    [[nodiscard]] std::size_t Read(char* buffer, std::size_t size) override;
    // Lends the rest of the current block where it lies, once the threads
    // run; the first bytes, and all where no thread runs, come through a
    // buffer of its own.
    [[nodiscard]] Lent Lend(std::string_view kept) override;

    // The walk asks nothing more about raw text (its text ended at 0x1A, and
    // the rest is copied as it stands): the scan ends, and Read hands out
    // the rest of the source as it is, the blocks already read first.
    void StopScanning();

private:
    static constexpr std::size_t kBlocks = 8;

    struct Block {
        std::unique_ptr<char[]> bytes;            // ByteLender::kMaxKept bytes of room, then the block's
        std::size_t size = 0;                     // 0: the source ends here
        std::vector<html::RegionChange> changes;  // the changes up to the block's end
        std::exception_ptr error;                 // the read or the scan that failed here
    };

    std::size_t ReadHere(char* buffer, std::size_t size);
    std::size_t ReadUnscanned(char* buffer, std::size_t size);
    std::size_t HandOut(char* buffer, std::size_t size);
    Block* BlockWithBytes();
    void TakeChanges(const Block& block);
    static char* Data(const Block& block) { return block.bytes.get() + kMaxKept; }
    void EndThread();
    void Start();
    void ReadAhead();
    void ReadInto(Block& block);
    void ReadBlocks();
    void ScanBlocks(bool reads);
    Block& Current() { return blocks_[taken_ % kBlocks]; }

    ByteSource& source_;
    html::RawTextRuns& runs_;
    std::size_t syncBytes_;
    std::size_t blockSize_;
    ReadOn readOn_;
    std::uint64_t handedOut_ = 0;
    bool scanning_ = true;

    // Once started, block number n lives in blocks_[n % kBlocks]. Blocks
    // taken_ up to filled_ are read; the thread scans them in order, and
    // those before scanned_ are Read's to hand out, the current one first.
    // A block belongs to one side at a time (the reading one, the scanning
    // one, Read); the counts pass it on.
    bool started_ = false;
    bool sourceEnded_ = false;  // the reading side's
    std::array<Block, kBlocks> blocks_;
    std::size_t currentUsed_ = 0;
    std::unique_ptr<char[]> kept_;  // Lend's copy of what it keeps
    std::unique_ptr<char[]> lent_;  // Lend's buffer where it reads the bytes it lends
    std::size_t changesUsed_ = 0;
    std::uint64_t taken_ = 0;        // written by Read, under mutex_
    std::uint64_t filled_ = 0;       // written by the reading side, under mutex_
    std::uint64_t scanned_ = 0;      // written by the thread, under mutex_
    std::uint64_t scannedSeen_ = 0;  // Read's last look at scanned_

    html::RawTextScanner scanner_;  // Read's until the thread starts, then the thread's
    std::mutex mutex_;
    // One waiter each, so that a count passing on a block wakes only the
    // side it was passed to: a block to read into, to scan, to hand out.
    std::condition_variable blockFreed_;
    std::condition_variable blockFilled_;
    std::condition_variable blockScanned_;
    bool stop_ = false;
    std::thread scanThread_;
    std::thread reader_;  // with ReadOn::OwnThread
};

}  // namespace veradiroz::walk
