#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <memory>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "veradiroz/matching.h"
#include "veradiroz/utf8.h"

namespace veradiroz {

MatchRules::MatchRules(std::span<const ReplacementEntry> entries, bool skipComments, EncodingChoice encoding)
    : encoded_{EncodeEntries(entries, TextEncoding::Windows1252), EncodeEntries(entries, TextEncoding::Iso8859_15),
               EncodeEntries(entries, TextEncoding::Utf8)},
      skipComments_(skipComments),
      encoding_(encoding) {}

std::size_t MemorySource::Read(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, bytes_.size());
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kBlock = std::size_t{512} << 10;
constexpr std::size_t kFlushAt = std::size_t{512} << 10;
constexpr std::size_t kMaxGuardKeyBytes = std::size_t{4} << 20;
constexpr char kEof = '\x1A';
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kScriptClose = "//-->";
constexpr std::string_view kCommentClose = "-->";

enum class Mode { Count, Convert, View };

// Finds the next byte a step must look at, sixteen bytes at a time where
// the set allows: each ASCII byte of the set is compared directly, all bytes
// from 0x80 up are let through by their top bit and then looked up, and
// "<" can be required to be followed by "!" (when only the comment opener
// starts with it), which passes over the many "<" of ordinary tags.
class ByteFinder {
public:
    void Build(const std::array<bool, 256>& set, bool openerPair) {
        table_ = set;
        openerPair_ = openerPair && set['<'];
        if (openerPair_) {
            table_['<'] = false;
        }
        exactCount_ = 0;
        anyHigh_ = false;
        vector_ = true;
        for (int c = 0; c < 256; ++c) {
            if (!table_[c]) {
                continue;
            }
            if (c >= 0x80) {
                anyHigh_ = true;
            } else if (exactCount_ < exact_.size()) {
                exact_[exactCount_++] = static_cast<char>(c);
            } else {
                vector_ = false;
            }
        }
#if defined(__SSE2__)
        if (vector_) {
            PickVectorFind();
        }
#endif
    }

    // The first position in [from, end) that may need a step, or end. With
    // the opener pair, a "<" as the last byte before end counts, since the
    // byte after it may not be known yet.
    std::size_t Find(const char* b, std::size_t from, std::size_t end) const {
#if defined(__SSE2__)
        if (vector_ && end - from >= 17) {
            return (this->*vectorFind_)(b, from, end);
        }
#endif
        return FindFrom(b, from, end);
    }

private:
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    std::size_t FindFrom(const char* b, std::size_t q, std::size_t end) const {
        for (; q < end; ++q) {
            const auto c = static_cast<unsigned char>(b[q]);
            if (table_[c] || (openerPair_ && c == '<' && (q + 1 == end || b[q + 1] == '!'))) {
                return q;
            }
        }
        return end;
    }

#if defined(__SSE2__)
    using VectorFind = std::size_t (ByteFinder::*)(const char*, std::size_t, std::size_t) const;

    template <std::size_t N, bool Pair, bool High>
    std::size_t FindVector(const char* b, std::size_t from, std::size_t end) const {
        std::size_t q = from;
        // Blocks of 16 whose following byte lies before end.
        for (; q + 17 <= end; q += 16) {
            if (const unsigned bits = Candidates<N, Pair, High>(b + q)) {
                if (const std::size_t hit = FirstIn(b, q, bits); hit != kNotFound) {
                    return hit;
                }
            }
        }
        if (q + 1 < end) {
            // One more block ending just before the last byte; the bytes it
            // covers again are masked off.
            const std::size_t at = end - 17;
            const unsigned bits = Candidates<N, Pair, High>(b + at) & (~0u << (q - at));
            if (const std::size_t hit = FirstIn(b, at, bits); hit != kNotFound) {
                return hit;
            }
            q = end - 1;
        }
        return FindFrom(b, q, end);
    }

    // Reads 17 bytes from p: a bit for each of the first 16 that may count.
    template <std::size_t N, bool Pair, bool High>
    unsigned Candidates(const char* p) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_cmpeq_epi8(v, splat_[0]);
        for (std::size_t i = 1; i < N; ++i) {
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, splat_[i]));
        }
        if constexpr (Pair) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                                    _mm_cmpeq_epi8(next, _mm_set1_epi8('!'))));
        }
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if constexpr (High) {
            bits |= static_cast<unsigned>(_mm_movemask_epi8(v));
        }
        return bits;
    }

    std::size_t FirstIn(const char* b, std::size_t at, unsigned bits) const {
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t q = at + static_cast<std::size_t>(__builtin_ctz(bits));
            const auto c = static_cast<unsigned char>(b[q]);
            if (table_[c] || (openerPair_ && c == '<')) {
                return q;
            }
        }
        return kNotFound;
    }

    template <std::size_t N>
    static VectorFind Pick(bool pair, bool high) {
        if (pair) {
            return high ? &ByteFinder::FindVector<N, true, true> : &ByteFinder::FindVector<N, true, false>;
        }
        return high ? &ByteFinder::FindVector<N, false, true> : &ByteFinder::FindVector<N, false, false>;
    }

    void PickVectorFind() {
        // Unused lanes repeat a byte of the set or, when no ASCII byte is in
        // it, a byte outside it that FirstIn turns away.
        char filler = '\0';
        if (exactCount_ > 0) {
            filler = exact_[0];
        } else {
            while (table_[static_cast<unsigned char>(filler)] || filler == '<') {
                ++filler;
            }
        }
        for (std::size_t i = 0; i < std::size(splat_); ++i) {
            splat_[i] = _mm_set1_epi8(i < exactCount_ ? exact_[i] : filler);
        }
        const std::size_t n = exactCount_;
        vectorFind_ = n <= 1   ? Pick<1>(openerPair_, anyHigh_)
                      : n <= 2 ? Pick<2>(openerPair_, anyHigh_)
                      : n <= 4 ? Pick<4>(openerPair_, anyHigh_)
                               : Pick<8>(openerPair_, anyHigh_);
    }

    __m128i splat_[8]{};  // std::array would drop the vector type's attributes
    VectorFind vectorFind_ = nullptr;
#endif

    std::array<bool, 256> table_{};
    std::array<char, 8> exact_{};
    std::size_t exactCount_ = 0;
    bool anyHigh_ = false;
    bool openerPair_ = false;
    bool vector_ = false;
};

// What the walk needs of the rules, worked out once per run.
struct Plan {
    const std::vector<std::string>& search;
    const std::vector<std::string>& replacement;
    bool skipComments;
    // Continuation bytes start no character: no step tests anything there.
    bool utf8;
    bool hasEmptySearch = false;
    // Bytes at which a step outside a comment can do anything; bytes
    // elsewhere are passed in bulk.
    std::array<bool, 256> interesting{};
    // Bytes that begin a search text (every byte, with an empty one).
    std::array<bool, 256> startsSearch{};
    // Inside a comment only a closing marker can do anything.
    std::array<bool, 256> closing{};
    ByteFinder outside;
    ByteFinder inside;
    // Bytes one step reads at most, from the position on.
    std::size_t lookahead = 5;
    // Whether any entry can match inside text an entry inserted; if none
    // can, the walk always leaves inserted text again and needs no guard.
    bool mayRescan = false;

    Plan(const MatchRules& rules, Mode mode, TextEncoding encoding)
        : search(rules.In(encoding).search),
          replacement(rules.In(encoding).replacement),
          skipComments(rules.SkipComments()),
          utf8(encoding == TextEncoding::Utf8) {
        std::size_t longest = 0;
        std::size_t total = 0;
        for (const auto& s : search) {
            if (s.empty()) {
                hasEmptySearch = true;
            } else {
                interesting[static_cast<unsigned char>(s[0])] = true;
            }
            longest = std::max(longest, s.size());
            total += s.size();
        }
        if (hasEmptySearch) {
            interesting.fill(true);
            for (int b = 0x80; b < 0xC0 && utf8; ++b) {
                interesting[b] = false;
            }
        }
        startsSearch = interesting;
        // Outside a comment the closing markers change nothing, inside one
        // only they do.
        const bool searchStartsWithLt = interesting['<'];
        if (skipComments) {
            interesting['<'] = true;
            closing['/'] = closing['-'] = true;
        }
        // A carriage return ends the line; the walk finds line ends on its way.
        if (mode != Mode::View) {
            interesting['\r'] = closing['\r'] = true;
        }
        outside.Build(interesting, !searchStartsWithLt);
        inside.Build(closing, false);
        // During one conversion step earlier entries may delete bytes, so a
        // later entry can read as deep as all search texts together,
        // and the byte passed at the end of the step must still be there.
        lookahead = std::max<std::size_t>(5, mode == Mode::Convert ? total + 1 : longest);
        if (mode == Mode::Convert) {
            mayRescan = MayRescan();
        }
    }

private:
    bool MayRescan() const {
        for (std::size_t i = 0; i < search.size(); ++i) {
            if (search[i].empty() && !replacement[i].empty()) {
                return true;
            }
        }
        for (const auto& r : replacement) {
            for (std::size_t j = 1; j < r.size(); ++j) {
                const std::string_view rest = std::string_view(r).substr(j);
                for (const auto& s : search) {
                    const std::size_t n = std::min(rest.size(), s.size());
                    if (!s.empty() && rest.substr(0, n) == std::string_view(s).substr(0, n)) {
                        return true;
                    }
                }
            }
        }
        return false;
    }
};

// The walk over one text. The bytes still ahead of the walk, the rest of the
// current line as it now stands, lie in buf_[pi_, wend_): first what entries
// inserted (ins_ bytes), then the source's own bytes read so far. Bytes
// before pi_ are done, so replacements put their text in front of pi_.
class Walker {
public:
    Walker(const Plan& plan, Mode mode, ByteSource& source, ByteSink* sink,
           const std::function<void(const ViewMatch&)>* onMatch)
        : plan_(plan), mode_(mode), lineBreaks_(mode != Mode::View), source_(source), sink_(sink),
          onMatch_(onMatch) {
        cap_ = kBlock + plan.lookahead + kFrontRoom;
        buf_ = std::make_unique_for_overwrite<char[]>(cap_);
        pi_ = wend_ = crScan_ = kFrontRoom;
        if (sink_ != nullptr) {
            out_ = std::make_unique_for_overwrite<char[]>(kFlushAt);
        }
    }

    std::uint64_t Run() {
        for (;;) {
            const std::size_t limit = Limit();
            if (pi_ == limit) {
                if (le_ != kNone) {
                    if (le_ + 1 == wend_ && !srcDone_) {
                        Refill();
                        continue;
                    }
                    EndLine();
                    continue;
                }
                Finish();
                return count_;
            }
            if (pi_ == wend_) {
                Refill();
                continue;
            }
            if (ins_ == 0 && !passThrough_ && SkipPlain()) {
                continue;
            }
            // Lines whose bytes are all passed in bulk end there; a step
            // needs to know where its line ends.
            if (lineBreaks_) {
                FindLineEnd();
            }
            if (!HaveLookahead()) {
                Refill();
                continue;
            }
            Step();
        }
    }

private:
    static constexpr std::size_t kFrontRoom = 256;

    // End of the current line in buf_, or kNone while it lies beyond the
    // bytes read so far.
    std::size_t Limit() const {
        if (le_ != kNone) {
            return le_;
        }
        return srcDone_ ? wend_ : kNone;
    }

    bool HaveLookahead() const {
        const std::size_t limit = Limit();
        // A known line end means the whole rest of the line is in buf_.
        return limit != kNone || wend_ - pi_ >= plan_.lookahead;
    }

    // Passes bytes at which no step could do anything. True when it moved
    // or found the end of the line.
    bool SkipPlain() {
        const ByteFinder& finder = cs_ ? plan_.inside : plan_.outside;
        const std::size_t end = le_ != kNone ? le_ : wend_;
        const char* b = buf_.get();
        const std::size_t q = finder.Find(b, pi_, end);
        if (lineBreaks_ && le_ == kNone && q < end && b[q] == '\r') {
            le_ = q;  // all bytes from pi_ on are the source's own here
            if (q == pi_) {
                return true;
            }
        }
        if (q == pi_) {
            return false;
        }
        Emit(b + pi_, q - pi_);
        consumed_ += q - pi_;
        pi_ = q;
        return true;
    }

    void Step() {
        const char* b = buf_.get();
        if (plan_.utf8 && IsUtf8Continuation(static_cast<unsigned char>(b[pi_]))) {
            PassOne();
            return;
        }
        if (plan_.mayRescan) {
            Guard();
        }
        const std::size_t limit = Limit();
        std::size_t avail = (limit != kNone ? limit : wend_) - pi_;
        if (plan_.skipComments) {
            const std::string_view here(b + pi_, std::min(avail, std::size_t{5}));
            switch (here[0]) {
            case '<':
                if (here.starts_with(kCommentOpen)) cs_ = true;
                break;
            case '/':
                if (here.starts_with(kScriptClose)) cs_ = false;
                break;
            case '-':
                if (here.starts_with(kCommentClose)) cs_ = false;
                break;
            default:
                break;
            }
        }
        // A byte that starts no search text stays as it is: nothing matches.
        if (!cs_ && !passThrough_ && plan_.startsSearch[static_cast<unsigned char>(b[pi_])]) {
            for (std::size_t i = 0; i < plan_.search.size(); ++i) {
                const std::string& s = plan_.search[i];
                if (s.size() > avail || (!s.empty() && buf_[pi_] != s[0]) ||
                    std::memcmp(buf_.get() + pi_, s.data(), s.size()) != 0) {
                    continue;
                }
                ++count_;
                if (mode_ == Mode::View) {
                    (*onMatch_)(ViewMatch{consumed_, s.size()});
                } else if (mode_ == Mode::Convert) {
                    Replace(s.size(), plan_.replacement[i]);
                    avail = (limit != kNone ? limit : wend_) - pi_;
                }
            }
        }
        if (avail == 0) {
            return;  // replacements deleted the rest of the line
        }
        PassOne();
    }

    void PassOne() {
        Emit(buf_.get() + pi_, 1);
        if (ins_ > 0) {
            --ins_;
        } else {
            ++consumed_;
        }
        ++pi_;
    }

    void Replace(std::size_t searchLen, const std::string& r) {
        const std::size_t fromInserted = std::min(ins_, searchLen);
        ins_ -= fromInserted;
        consumed_ += searchLen - fromInserted;
        if (pi_ + searchLen < r.size()) {
            MakeFrontRoom(r.size());
        }
        pi_ = pi_ + searchLen - r.size();
        std::memcpy(buf_.get() + pi_, r.data(), r.size());
        ins_ += r.size();
    }

    // Notices a walk that would go on forever inside inserted text. Within a
    // stretch that reaches none of the source's bytes, the bytes below the
    // window of the lowest point reached since a step are never read again,
    // so a step that meets the same comment state and window as such an
    // earlier step, at least as high, repeats it forever.
    void Guard() {
        if (consumed_ != phaseConsumed_) {
            phaseConsumed_ = consumed_;
            passThrough_ = false;
            phaseSteps_ = 0;
            lows_.clear();
            lowKeys_.clear();
            lowKeyBytes_ = 0;
        } else if (passThrough_) {
            return;
        }
        const std::size_t height = ins_;
        while (!lows_.empty() && lows_.back().height > height) {
            lowKeyBytes_ -= lows_.back().key->size();
            lowKeys_.erase(*lows_.back().key);
            lows_.pop_back();
        }
        const std::size_t limit = Limit();
        const std::size_t avail = (limit != kNone ? limit : wend_) - pi_;
        std::string key;
        key.reserve(1 + plan_.lookahead);
        key.push_back(cs_ ? '1' : '0');
        key.append(buf_.get() + pi_, std::min(avail, plan_.lookahead));
        ++phaseSteps_;
        if (lowKeys_.contains(key) || ins_ > kMaxInsertedAhead || phaseSteps_ > kMaxInsertedSteps ||
            lowKeyBytes_ > kMaxGuardKeyBytes) {
            passThrough_ = true;
            return;
        }
        lowKeyBytes_ += key.size();
        const auto inserted = lowKeys_.insert(std::move(key)).first;
        lows_.push_back(Low{height, &*inserted});
    }

    // Moves the bytes ahead so that at least `room` bytes are free before pi_.
    void MakeFrontRoom(std::size_t room) {
        const std::size_t size = wend_ - pi_;
        const std::size_t newPi = room + kFrontRoom;
        const std::size_t needed = newPi + size + plan_.lookahead + kBlock;
        if (needed > cap_) {
            Grow(needed, newPi);
        } else {
            std::memmove(buf_.get() + newPi, buf_.get() + pi_, size);
            Shift(newPi);
        }
    }

    void Grow(std::size_t newCap, std::size_t newPi) {
        newCap = std::max(newCap, cap_ + cap_ / 2);
        auto bigger = std::make_unique_for_overwrite<char[]>(newCap);
        std::memcpy(bigger.get() + newPi, buf_.get() + pi_, wend_ - pi_);
        buf_ = std::move(bigger);
        cap_ = newCap;
        Shift(newPi);
    }

    void Shift(std::size_t newPi) {
        const auto moveIndex = [&](std::size_t& index) {
            if (index != kNone) {
                index = index - pi_ + newPi;
            }
        };
        moveIndex(le_);
        moveIndex(crScan_);
        wend_ = wend_ - pi_ + newPi;
        pi_ = newPi;
    }

    void Refill() {
        assert(!srcDone_);
        if (cap_ - wend_ < kBlock / 2) {
            const std::size_t size = wend_ - pi_;
            if (size + kFrontRoom + kBlock / 2 <= cap_) {
                std::memmove(buf_.get() + kFrontRoom, buf_.get() + pi_, size);
                Shift(kFrontRoom);
            } else {
                Grow(size + kFrontRoom + kBlock, kFrontRoom);
            }
        }
        const std::size_t n = source_.Read(buf_.get() + wend_, cap_ - wend_);
        if (n == 0) {
            srcDone_ = true;
            return;
        }
        const std::size_t start = wend_;
        wend_ += n;
        if (lineBreaks_) {
            if (const void* eof = std::memchr(buf_.get() + start, kEof, n)) {
                const std::size_t at = static_cast<const char*>(eof) - buf_.get();
                tail_.assign(buf_.get() + at, wend_ - at);
                hasTail_ = true;
                wend_ = at;
                srcDone_ = true;
            }
        }
    }

    void FindLineEnd() {
        if (le_ != kNone) {
            return;
        }
        crScan_ = std::max(crScan_, pi_ + ins_);
        if (crScan_ >= wend_) {
            return;
        }
        if (const void* cr = std::memchr(buf_.get() + crScan_, '\r', wend_ - crScan_)) {
            le_ = static_cast<std::size_t>(static_cast<const char*>(cr) - buf_.get());
        } else {
            crScan_ = wend_;
        }
    }

    void EndLine() {
        assert(ins_ == 0);
        const std::size_t lineEnd = (le_ + 1 < wend_ && buf_[le_ + 1] == '\n') ? 2 : 1;
        Emit("\r\n", 2);
        consumed_ += lineEnd;
        lastLineEnd_ = consumed_;
        pi_ = le_ + lineEnd;
        le_ = kNone;
        crScan_ = pi_;
    }

    void Finish() {
        if (sink_ == nullptr) {
            return;
        }
        if (lineBreaks_ && consumed_ > lastLineEnd_) {
            Emit("\r\n", 2);
        }
        if (hasTail_) {
            Emit(tail_.data(), tail_.size());
            for (;;) {
                const std::size_t n = source_.Read(buf_.get(), cap_);
                if (n == 0) {
                    break;
                }
                Emit(buf_.get(), n);
            }
        }
        Flush();
    }

    void Emit(const char* data, std::size_t size) {
        if (sink_ == nullptr) {
            return;
        }
        if (size > kFlushAt - outSize_) {
            Flush();
            if (size >= kFlushAt) {
                sink_->Write(data, size);
                return;
            }
        }
        std::memcpy(out_.get() + outSize_, data, size);
        outSize_ += size;
    }

    void Flush() {
        if (outSize_ > 0) {
            sink_->Write(out_.get(), outSize_);
            outSize_ = 0;
        }
    }

    struct Low {
        std::size_t height;
        const std::string* key;  // element of lowKeys_; stable across rehashing
    };

    const Plan& plan_;
    Mode mode_;
    bool lineBreaks_;
    ByteSource& source_;
    ByteSink* sink_;
    const std::function<void(const ViewMatch&)>* onMatch_;

    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0;
    std::size_t pi_ = 0;
    std::size_t wend_ = 0;
    std::size_t ins_ = 0;
    std::size_t le_ = kNone;
    std::size_t crScan_ = 0;
    bool srcDone_ = false;
    bool hasTail_ = false;
    std::string tail_;

    bool cs_ = false;
    std::uint64_t consumed_ = 0;  // the source's bytes passed or deleted
    std::uint64_t lastLineEnd_ = 0;
    std::uint64_t count_ = 0;
    std::unique_ptr<char[]> out_;
    std::size_t outSize_ = 0;

    bool passThrough_ = false;
    std::uint64_t phaseConsumed_ = static_cast<std::uint64_t>(-1);
    std::size_t phaseSteps_ = 0;
    std::vector<Low> lows_;
    std::unordered_set<std::string> lowKeys_;
    std::size_t lowKeyBytes_ = 0;
};

}  // namespace

std::uint64_t CountMatchesIn(ByteSource& source, const MatchRules& rules, TextEncoding encoding) {
    if (rules.In(encoding).search.empty()) {
        return 0;
    }
    const Plan plan(rules, Mode::Count, encoding);
    return Walker(plan, Mode::Count, source, nullptr, nullptr).Run();
}

std::uint64_t CountMatchesInText(std::string_view bytes, const MatchRules& rules, TextEncoding encoding) {
    MemorySource source(bytes);
    return CountMatchesIn(source, rules, encoding);
}

void ConvertStream(ByteSource& source, ByteSink& sink, const MatchRules& rules, TextEncoding encoding) {
    const Plan plan(rules, Mode::Convert, encoding);
    Walker(plan, Mode::Convert, source, &sink, nullptr).Run();
}

std::string ConvertText(std::string_view bytes, const MatchRules& rules, TextEncoding encoding) {
    MemorySource source(bytes);
    StringSink sink;
    ConvertStream(source, sink, rules, encoding);
    return std::move(sink.text);
}

std::string MakeViewText(std::string_view fileBytes) {
    MemorySource file(fileBytes);
    ViewTextSource view(file);
    std::string text;
    text.reserve(fileBytes.size() + fileBytes.size() / 16 + 2);
    char chunk[64 << 10];
    while (const std::size_t n = view.Read(chunk, sizeof chunk)) {
        text.append(chunk, n);
    }
    return text;
}

namespace {

const ByteFinder& LineBreaks() {
    static const ByteFinder finder = [] {
        std::array<bool, 256> set{};
        set['\r'] = set['\n'] = true;
        ByteFinder f;
        f.Build(set, false);
        return f;
    }();
    return finder;
}

}  // namespace

std::size_t ViewTextSource::Read(char* buffer, std::size_t size) {
    std::size_t n = 0;
    // A line end is two bytes; when only the CR fitted, its LF comes first now.
    const auto lineEnd = [&] {
        buffer[n++] = '\r';
        if (n < size) {
            buffer[n++] = '\n';
        } else {
            pendingLf_ = true;
        }
        lineOpen_ = false;
    };
    if (pendingLf_ && size > 0) {
        buffer[n++] = '\n';
        pendingLf_ = false;
    }
    while (n < size) {
        if (inPos_ == in_.size()) {
            if (fileDone_) {
                break;
            }
            in_.resize(std::max<std::size_t>(size, 4096));
            in_.resize(file_.Read(in_.data(), in_.size()));
            inPos_ = 0;
            if (in_.empty()) {
                fileDone_ = true;
                if (lineOpen_) {
                    lineEnd();
                }
                break;
            }
        }
        // Runs without line breaks are copied as they are.
        const std::size_t runEnd = std::min(in_.size(), inPos_ + (size - n));
        const std::size_t run = LineBreaks().Find(in_.data(), inPos_, runEnd) - inPos_;
        if (run > 0) {
            std::memcpy(buffer + n, in_.data() + inPos_, run);
            n += run;
            inPos_ += run;
            afterCr_ = false;
            lineOpen_ = true;
            continue;
        }
        const char c = in_[inPos_++];
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            lineEnd();
        } else {
            buffer[n++] = c;
            lineOpen_ = true;
        }
    }
    return n;
}

std::string FormatViewMatch(const ViewMatch& match) {
    return std::to_string(match.offset) + "=" + std::to_string(match.length);
}

void ForEachViewMatch(ByteSource& viewText, const MatchRules& rules,
                      const std::function<void(const ViewMatch&)>& onMatch, TextEncoding encoding) {
    if (rules.In(encoding).search.empty()) {
        return;
    }
    const Plan plan(rules, Mode::View, encoding);
    Walker(plan, Mode::View, viewText, nullptr, &onMatch).Run();
}

std::vector<ViewMatch> FindViewMatches(std::string_view viewText, const MatchRules& rules, TextEncoding encoding) {
    std::vector<ViewMatch> matches;
    MemorySource source(viewText);
    ForEachViewMatch(
        source, rules, [&](const ViewMatch& m) { matches.push_back(m); }, encoding);
    return matches;
}

}  // namespace veradiroz
