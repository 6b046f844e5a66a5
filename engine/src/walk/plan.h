// What a walk needs of the rules, worked out once per run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "walk/byte_finder.h"
#include "html/tokenizer.h"
#include "veradiroz/matching.h"

namespace veradiroz::walk {

enum class Mode { Count, Convert, View };

// The entries a position can match, by its first byte, in list order;
// entries with an empty search text are in every list. A position whose
// line is used up can match only those: the list kNoByte.
class CandidateLists {
public:
    static constexpr std::size_t kNoByte = 256;

    // The entries i of search for which taken[i] holds.
    void Build(const std::vector<std::string>& search, const std::vector<bool>& taken);
    [[nodiscard]] std::span<const std::uint32_t> Of(std::size_t firstByte) const {
        return {entries_.data() + from_[firstByte], entries_.data() + from_[firstByte + 1]};
    }

private:
    std::array<std::uint32_t, kNoByte + 2> from_{};
    std::vector<std::uint32_t> entries_;
};

struct Plan {
    Plan(const MatchRules& rules, Mode mode, const TextForm& form);

    Mode mode;
    const std::vector<std::string>& search;
    const std::vector<std::string>& replacement;
    bool skipComments;
    // UTF-8 continuation bytes start no character: no step tests anything
    // there, so nothing is inserted or replaced inside a character.
    bool utf8;
    bool skipRawText;
    // CDATA sections are raw text everywhere, not only in <svg> and <math>.
    bool xml;
    // The attribute rule (WalkOptions::keepAttributeMeaning, on by default):
    // inside attribute values only the entries that keep the value's meaning
    // (EncodedEntries::keepsAttributeMeaning: "ä-->&auml;", not
    // "(c)-->&copy;") are tried. False when every entry keeps it, or the
    // option is off.
    bool keepAttributeMeaning = false;
    // Names (of tags and attributes, doctypes, processing instructions and
    // bogus comments) are left as they stand: no reader decodes a
    // reference there. On with the attribute option, whatever the entries.
    bool keepNames = false;
    // The entries of a sign in brackets that reads as other text apply only
    // in prose (matching.h, WalkOptions::literalEntries): proseOnly[i] for
    // those, and for a search text "(x)" of a letter x, enumerationLetter[i]
    // = x. enumerations when any has one: the walk then notes each mark
    // "(x)" it passes.
    bool proseRule = false;
    std::vector<bool> proseOnly;
    std::vector<char> enumerationLetter;
    bool enumerations = false;
    // Each line is written with its own line end, not CR LF.
    bool keepLineEnds;
    // The file's CR ends a line and 0x1A ends its text (not so in the
    // viewer's text, which is walked as one piece).
    bool linesEndAtCr;
    // Bytes that begin a search text (every byte, with an empty one), and
    // those of the entries tried inside attribute values.
    std::array<bool, 256> startsSearch{};
    std::array<bool, 256> startsSearchInAttribute{};
    // Bytes that begin the search text of an entry not tried inside
    // attribute values: only tags holding one need their values found.
    std::array<bool, 256> startsAttributeMeaningChange{};
    // Whether the walk asks where raw text, values, names or code lie.
    [[nodiscard]] bool AsksRegions() const { return skipRawText || keepAttributeMeaning || keepNames || proseRule; }
    static constexpr std::size_t kNoByte = CandidateLists::kNoByte;
    [[nodiscard]] std::span<const std::uint32_t> Candidates(std::size_t firstByte, bool inAttributeValue) const {
        return (inAttributeValue ? attributeCandidates_ : candidates_).Of(firstByte);
    }
    // Passes the bytes at which a step can do nothing, outside a comment and
    // inside one (where only a closing marker matters).
    ByteFinder outsideComment;
    ByteFinder insideComment;
    // Outside a comment, inside an attribute value.
    ByteFinder attributeValue;
    // What the scan of raw text reports: CDATA everywhere in XML, and the
    // values of tags where an entry not tried there could match.
    html::ScanRules scanRules;
    // Passes raw text, where only a line end matters.
    ByteFinder rawText;
    // Bytes one step reads at most, from its position on. During one
    // conversion step earlier entries may delete bytes, so a later entry can
    // read as deep as all search texts together, and the byte passed at the
    // end of the step must still be there.
    std::size_t lookahead = 5;
    // Whether any entry can match inside text an entry inserted; if none
    // can, the walk always leaves inserted text again and needs no guard.
    bool mayRescan = false;
    // Whether a replacement can hold the start of a comment marker, which
    // the walk must then see inside inserted text.
    bool markersInReplacements = false;

private:
    CandidateLists candidates_;
    CandidateLists attributeCandidates_;
};

}  // namespace veradiroz::walk
