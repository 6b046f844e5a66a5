// Deciding a file's encoding while its bytes go by, and what a page
// declares: the rules encoding.h states, as the file operations apply them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "text/utf8_validator.h"
#include "veradiroz/encoding.h"

namespace veradiroz {

// How far a declaration in the head, and an XML doctype, are looked for: a
// head longer than this is not seen as one.
inline constexpr std::size_t kHeadBytes = std::size_t{256} << 10;

// Decides while a file's bytes go by, so that a walk can read the file once
// and check the decision it started from at the end:
//
//   EncodingSniffer sniffer(choice);
//   sniffer.Take(firstBlock);
//   const EncodingDecision presumed = sniffer.Decision();
//   ... walk with presumed, passing every further block to Take ...
//   sniffer.End();
//   if (sniffer.Decision() != presumed) { ... walk again ... }
//
// Before End, Decision answers as if the file ended after the bytes taken,
// except that a character cut off by the last piece counts as whole.
class EncodingSniffer {
public:
    // readAsXml: browsers read the file as XML (ReadAsXmlByName). textOnly:
    // what is no text (NUL bytes, a UTF-16 or UTF-32 mark) is refused also
    // under a chosen 8-bit encoding.
    explicit EncodingSniffer(EncodingChoice choice, bool readAsXml = false, bool textOnly = false);

    // The file's next bytes, in order.
    void Take(std::string_view piece);
    // The file ends after the bytes taken.
    void End();
    // True when no further bytes can change the decision.
    [[nodiscard]] bool Settled() const;
    [[nodiscard]] EncodingDecision Decision() const;

private:
    void LearnMark();
    void Check(std::string_view bytes);

    [[nodiscard]] bool HeadComplete() const { return ended_ || head_.size() >= kHeadBytes; }
    [[nodiscard]] EncodingDecision Decided() const;

    EncodingChoice choice_;
    bool readAsXml_;
    bool textOnly_;              // under a chosen 8-bit encoding; the others refuse such bytes anyway
    std::string head_;           // the first kHeadBytes bytes
    std::uint64_t taken_ = 0;    // bytes taken so far
    std::uint64_t checked_ = 0;  // bytes passed to the UTF-8 check (or the mark)
    bool markKnown_ = false;     // enough bytes to tell whether a UTF-8 mark leads
    bool mark_ = false;
    bool textEnded_ = false;  // 0x1A seen: the rest is no text
    bool invalid_ = false;
    bool nul_ = false;  // a NUL byte before 0x1A: no text
    bool ended_ = false;
    Utf8Validator check_;
};

// Reads up to size bytes into buffer; 0 at the end. May throw.
using ReadBytes = std::function<std::size_t(char* buffer, std::size_t size)>;

[[nodiscard]] EncodingDecision DecideEncoding(const ReadBytes& read, EncodingChoice choice, bool readAsXml = false,
                                              bool textOnly = false);
// The same for bytes in memory, without copying them.
[[nodiscard]] EncodingDecision DecideEncodingInMemory(std::string_view bytes, EncodingChoice choice,
                                                      bool readAsXml = false, bool textOnly = false);

}  // namespace veradiroz
