#include "files/file_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "encoding/declaration_writer.h"
#include "encoding/encoding_sniffer.h"
#include "walk/encoded_lists.h"
#include "veradiroz/file_error.h"
#include "count/chunked_count.h"
#include "walk/walks.h"

namespace veradiroz::files {

namespace {

constexpr std::size_t kFirstBlock = std::size_t{256} << 10;

// The file from its start. Reads with read() from the descriptor's own
// position, which it first sets to the start.
class FileFromStart final : public ByteSource {
public:
    explicit FileFromStart(int fd) : fd_(fd) {
        if (::lseek(fd_, 0, SEEK_SET) != 0) {
            throw FileError::FromErrno(errno);
        }
    }
    std::size_t Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) {
                throw FileError::FromErrno(errno);
            }
        }
    }

private:
    int fd_;
};

// The size of the regular file open at fd; 0 for anything else.
std::uint64_t SizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
}

std::size_t ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            throw FileError::FromErrno(errno);
        }
    }
}

class FileText final : public ByteSource {
public:
    FileText(ByteSource& file, std::string first, std::size_t skip, EncodingSniffer* sniffer)
        : file_(file), first_(std::move(first)), used_(std::min(skip, first_.size())), sniffer_(sniffer) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        if (used_ < first_.size()) {
            const std::size_t n = std::min(size, first_.size() - used_);
            std::memcpy(buffer, first_.data() + used_, n);
            used_ += n;
            return n;
        }
        const std::size_t n = file_.Read(buffer, size);
        if (sniffer_ != nullptr) {
            sniffer_->Take({buffer, n});
        }
        return n;
    }

private:
    ByteSource& file_;
    std::string first_;
    std::size_t used_;
    EncodingSniffer* sniffer_;
};

std::string ReadFirstBlock(ByteSource& file) {
    // Read into memory left as it is, then copied: most pages are far
    // smaller than the block, and filling all of it with zeros first cost
    // more than the rest of reading, walking and writing a small page.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kFirstBlock);
    std::size_t size = 0;
    while (size < kFirstBlock) {
        const std::size_t n = file.Read(buffer.get() + size, kFirstBlock - size);
        if (n == 0) {
            break;
        }
        size += n;
    }
    return std::string(buffer.get(), size);
}

// Reads the rest of the file into the sniffer until nothing more can change
// its decision, and ends it.
void Settle(ByteSource& file, EncodingSniffer& sniffer) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kFirstBlock);
    while (!sniffer.Settled()) {
        const std::size_t n = file.Read(buffer.get(), kFirstBlock);
        if (n == 0) {
            break;
        }
        sniffer.Take({buffer.get(), n});
    }
    sniffer.End();
}

// The offset of the first byte beyond ASCII a source hands out.
class WatchedSource final : public ByteSource {
public:
    explicit WatchedSource(ByteSource& source) : source_(source) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = source_.Read(buffer, size);
        if (firstBeyondAscii_ == kNone) {
            for (std::size_t i = 0; i < n; ++i) {
                if (static_cast<unsigned char>(buffer[i]) >= 0x80) {
                    firstBeyondAscii_ = read_ + i;
                    break;
                }
            }
        }
        read_ += n;
        return n;
    }
    static constexpr std::uint64_t kNone = static_cast<std::uint64_t>(-1);
    [[nodiscard]] std::uint64_t FirstBeyondAscii() const { return firstBeyondAscii_; }

private:
    ByteSource& source_;
    std::uint64_t read_ = 0;
    std::uint64_t firstBeyondAscii_ = kNone;
};

// Whether a sink is given a byte beyond ASCII.
class WatchedSink final : public ByteSink {
public:
    explicit WatchedSink(ByteSink& sink) : sink_(sink) {}
    void Write(const char* data, std::size_t size) override {
        beyondAscii_ = beyondAscii_ || HoldsByteBeyondAscii({data, size});
        sink_.Write(data, size);
    }
    [[nodiscard]] bool BeyondAscii() const { return beyondAscii_; }

private:
    ByteSink& sink_;
    bool beyondAscii_ = false;
};

struct Watched {
    std::uint64_t made = 0;  // replacements
    bool losesUtf8 = false;
};

// Converts text (a file's text after its mark) into sink; with onFirstWrite
// as ConvertStream has it, n counting from the text's start. Gives the
// replacements made and, with watch, whether the text held a byte beyond
// ASCII and the result, which was written, holds none, the unchanged start
// included.
Watched ConvertWatched(ByteSource& text, ByteSink& sink, const MatchRules& rules, const TextForm& form,
                       const std::function<void(std::uint64_t)>& onFirstWrite, bool watch) {
    if (!watch) {
        return {ConvertStream(text, sink, rules, form, onFirstWrite), false};
    }
    WatchedSource watchedText(text);
    WatchedSink watchedSink(sink);
    bool wrote = !onFirstWrite;
    std::uint64_t unchanged = 0;
    const std::function<void(std::uint64_t)> first = [&](std::uint64_t n) {
        wrote = true;
        unchanged = n;
        onFirstWrite(n);
    };
    const std::uint64_t made = ConvertStream(watchedText, watchedSink, rules, form, onFirstWrite ? first : nullptr);
    const std::uint64_t beyond = watchedText.FirstBeyondAscii();
    return {made, wrote && beyond != WatchedSource::kNone && beyond >= unchanged && !watchedSink.BeyondAscii()};
}

}  // namespace

const EncodingDecision& Readable(const EncodingDecision& decision) {
    if (!decision.Supported()) {
        throw EncodingRefused(decision);
    }
    return decision;
}

EncodingDecision DecideFileEncoding(int fd, EncodingChoice choice, bool readAsXml, bool textOnly) {
    FileFromStart file(fd);
    return DecideEncoding([&file](char* buffer, std::size_t size) { return file.Read(buffer, size); }, choice,
                          readAsXml, textOnly);
}

std::uint64_t CountInFile(int fd, const MatchRules& rules, EncodingDecision* decided, bool readAsXml) {
    EncodingSniffer sniffer(rules.Encoding(), readAsXml, rules.TextOnly());
    FileFromStart file(fd);
    std::string first = ReadFirstBlock(file);
    sniffer.Take(first);
    const EncodingDecision presumed = sniffer.Decision();
    std::uint64_t count = 0;
    if (const std::size_t threads = presumed.Supported() ? ChunkThreadsFor(SizeOf(fd)) : 0; threads > 0) {
        // A long file is read at offsets by several threads; the sniffer
        // still takes every byte after the first block, in order.
        // The chunks of many threads need memory that one walk does not:
        // under a memory limit the count must not fail where a lower limit,
        // which starts no threads, succeeds.
        const auto oneWalk = [&] {
            EncodingSniffer again(rules.Encoding(), readAsXml, rules.TextOnly());
            again.Take(first);
            FileFromStart rest(fd);
            std::string same = ReadFirstBlock(rest);  // reads past the first block again
            FileText text(rest, std::move(same), presumed.ByteOrderMarkSize(), &again);
            count = CountMatchesIn(text, rules, FormOf(presumed));
            Settle(rest, again);
            sniffer = std::move(again);
        };
        try {
            count = CountMatchesInChunks(
                [fd](char* buffer, std::size_t size, std::uint64_t offset) { return ReadAt(fd, buffer, size, offset); },
                presumed.ByteOrderMarkSize(), first.size(),
                [&sniffer](std::string_view bytes) {
                    sniffer.Take(bytes);
                    return !sniffer.Settled();
                },
                rules, FormOf(presumed), ChunkedCount{ChunkedCount::kChunkSize, threads});
            sniffer.End();
        } catch (const std::bad_alloc&) {
            oneWalk();
        } catch (const std::system_error&) {  // no thread could be started
            oneWalk();
        } catch (const FileError& e) {
            if (e.Fault() != FileFault::OutOfMemory) {
                throw;
            }
            oneWalk();
        }
    } else {
        if (presumed.Supported()) {
            FileText text(file, std::move(first), presumed.ByteOrderMarkSize(), &sniffer);
            count = CountMatchesIn(text, rules, FormOf(presumed));
        }
        Settle(file, sniffer);
    }
    const EncodingDecision decision = Readable(sniffer.Decision());
    if (decided != nullptr) {
        *decided = decision;
    }
    if (decision.SameReading(presumed)) {
        return count;
    }
    return CountInDecidedFile(fd, rules, decision);
}

std::uint64_t CountInDecidedFile(int fd, const MatchRules& rules, const EncodingDecision& decision) {
    FileFromStart file(fd);
    FileText text(file, ReadFirstBlock(file), decision.ByteOrderMarkSize(), nullptr);
    return CountMatchesIn(text, rules, FormOf(decision));
}

namespace {

// Hands what it is given on to sink with kUtf8Declaration inserted at the
// start of the head: where that is, is read from the written text's first
// 64 KiB, held back until then. The declaration goes into what is written,
// not into what the entries are matched in, so no entry changes it.
class DeclaringSink final : public ByteSink {
public:
    explicit DeclaringSink(ByteSink& sink) : sink_(sink) {}
    void Write(const char* data, std::size_t size) override {
        if (released_) {
            sink_.Write(data, size);
            return;
        }
        held_.append(data, size);
        if (held_.size() >= kHeld) {
            Release();
        }
    }
    // Writes what is still held; the text has ended.
    void Finish() {
        if (!released_) {
            Release();
        }
    }

private:
    static constexpr std::size_t kHeld = std::size_t{64} << 10;
    void Release() {
        const DeclarationInsertion insertion = Utf8DeclarationInsertion(held_);
        held_.insert(insertion.offset, insertion.text);
        sink_.Write(held_.data(), held_.size());
        held_.clear();
        held_.shrink_to_fit();
        released_ = true;
    }
    ByteSink& sink_;
    std::string held_;
    bool released_ = false;
};

// Converts the file's text again, with kUtf8Declaration at the start of its
// head: the first conversion would have left a page that reads as UTF-8
// by its bytes alone without a byte beyond ASCII.
std::uint64_t ConvertDeclaringUtf8(int fd, ByteSink& sink, const MatchRules& rules, const EncodingDecision& decision,
                                   const std::function<void(std::uint64_t)>& onFirstWrite) {
    FileFromStart file(fd);
    FileText text(file, ReadFirstBlock(file), 0, nullptr);
    if (onFirstWrite) {
        onFirstWrite(0);
    }
    DeclaringSink declaring(sink);
    const std::uint64_t made = ConvertStream(text, declaring, rules, FormOf(decision));
    declaring.Finish();
    return made;
}

}  // namespace

EncodingDecision ConvertInFile(int fd, ByteSink& sink, const std::function<void()>& restart, const MatchRules& rules,
                               const std::function<void(std::uint64_t)>& onFirstWrite, bool readAsXml,
                               std::uint64_t* replaced) {
    EncodingSniffer sniffer(rules.Encoding(), readAsXml, rules.TextOnly());
    FileFromStart file(fd);
    std::string first = ReadFirstBlock(file);
    sniffer.Take(first);
    const EncodingDecision presumed = sniffer.Decision();
    Watched made;
    if (presumed.Supported()) {
        const std::size_t mark = std::min(presumed.ByteOrderMarkSize(), first.size());
        const bool watch = ReadsAsUtf8ByItsBytesAlone(presumed, std::string_view(first).substr(mark));
        if (onFirstWrite) {
            FileText text(file, std::move(first), mark, &sniffer);
            const std::function<void(std::uint64_t)> fromFileStart = [&](std::uint64_t n) { onFirstWrite(mark + n); };
            made = ConvertWatched(text, sink, rules, FormOf(presumed), fromFileStart, watch);
        } else {
            sink.Write(first.data(), mark);
            FileText text(file, std::move(first), mark, &sniffer);
            made = ConvertWatched(text, sink, rules, FormOf(presumed), nullptr, watch);
        }
    }
    Settle(file, sniffer);
    const EncodingDecision decision = Readable(sniffer.Decision());
    if (!decision.SameReading(presumed)) {
        // The copy the first attempt began is dropped, not emptied: with
        // nothing to replace the second attempt makes none, and the file is
        // left as it is.
        restart();
        made.made = ConvertDecidedFile(fd, sink, rules, decision, onFirstWrite, restart);
    } else if (made.losesUtf8) {
        restart();
        made.made = ConvertDeclaringUtf8(fd, sink, rules, decision, onFirstWrite);
    }
    if (replaced != nullptr) {
        *replaced = made.made;
    }
    return decision;
}

std::uint64_t ConvertDecidedFile(int fd, ByteSink& sink, const MatchRules& rules, const EncodingDecision& decision,
                                 const std::function<void(std::uint64_t)>& onFirstWrite,
                                 const std::function<void()>& restart) {
    FileFromStart file(fd);
    std::string first = ReadFirstBlock(file);
    const std::size_t mark = std::min(decision.ByteOrderMarkSize(), first.size());
    const bool watch = ReadsAsUtf8ByItsBytesAlone(decision, std::string_view(first).substr(mark));
    FileText text(file, std::string(first), mark, nullptr);
    Watched made;
    if (!onFirstWrite) {
        sink.Write(first.data(), mark);
        made = ConvertWatched(text, sink, rules, FormOf(decision), nullptr, watch);
    } else {
        // The unchanged start the caller copies takes in the mark.
        const std::function<void(std::uint64_t)> fromFileStart = [&](std::uint64_t n) { onFirstWrite(mark + n); };
        made = ConvertWatched(text, sink, rules, FormOf(decision), fromFileStart, watch);
    }
    if (made.losesUtf8) {
        if (restart) {
            restart();
        }
        return ConvertDeclaringUtf8(fd, sink, rules, decision, onFirstWrite);
    }
    return made.made;
}

std::uint64_t PlacesInFile(int fd, const MatchRules& rules, EncodingDecision* decided, bool readAsXml) {
    if (ListsOf(rules).matchesArePlaces) {
        // The count reads the file once, on several threads where it is long.
        return CountInFile(fd, rules, decided, readAsXml);
    }
    // A conversion that keeps line ends writes nothing before its first
    // replacement; after it, what it writes is dropped.
    class Dropped final : public ByteSink {
    public:
        void Write(const char* /*data*/, std::size_t /*size*/) override {}
    } dropped;
    const EncodingDecision decision = Readable(DecideFileEncoding(fd, rules.Encoding(), readAsXml, rules.TextOnly()));
    if (decided != nullptr) {
        *decided = decision;
    }
    return ConvertDecidedFile(fd, dropped, rules, decision, [](std::uint64_t /*unchanged*/) {});
}

void ViewMatchesInFile(int fd, const MatchRules& rules, const std::function<void(const ViewMatch&)>& onMatch,
                       bool readAsXml) {
    const EncodingDecision decision = Readable(DecideFileEncoding(fd, rules.Encoding(), readAsXml, rules.TextOnly()));
    const std::size_t mark = decision.ByteOrderMarkSize();
    FileFromStart file(fd);
    FileText text(file, ReadFirstBlock(file), mark, nullptr);
    ViewTextSource view(text);
    ForEachViewMatch(
        view, rules,
        [&](const ViewMatch& m) {
            onMatch(ViewMatch{m.offset + mark, m.length});
        },
        FormOf(decision));
}

}  // namespace veradiroz::files
