// What a walk needs of the rules, worked out once per run.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "byte_finder.h"
#include "veradiroz/matching.h"

namespace veradiroz::walk {

enum class Mode { Count, Convert, View };

struct Plan {
    Plan(const MatchRules& rules, Mode mode, TextEncoding encoding);

    Mode mode;
    const std::vector<std::string>& search;
    const std::vector<std::string>& replacement;
    bool skipComments;
    // UTF-8 continuation bytes start no character: no step tests anything
    // there, so nothing is inserted or replaced inside a character.
    bool utf8;
    bool skipRawText;
    // Each line is written with its own line end, not CR LF.
    bool keepLineEnds;
    // The file's CR ends a line and 0x1A ends its text (not so in the
    // viewer's text, which is walked as one piece).
    bool linesEndAtCr;
    // Bytes that begin a search text (every byte, with an empty one).
    std::array<bool, 256> startsSearch{};
    // Passes the bytes at which a step can do nothing, outside a comment and
    // inside one (where only a closing marker matters).
    ByteFinder outsideComment;
    ByteFinder insideComment;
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
};

}  // namespace veradiroz::walk
