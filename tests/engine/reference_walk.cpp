#include "engine/reference_walk.h"

#include <algorithm>
#include <cctype>

#include "entries/html_entities.h"
#include "walk/loop_guard.h"
#include "veradiroz/cp1252.h"
#include "veradiroz/entries.h"
#include "html/tokenizer.h"

namespace veradiroz::reference {

namespace {

// Substring from 1-based position p with length n, cut short at the end.
std::string Sub(const std::string& line, std::size_t p, std::size_t n) {
    if (p > line.size()) {
        return {};
    }
    return line.substr(p - 1, n);
}

void CommentRule(const std::string& line, std::size_t p, bool& commentState) {
    const char c = line[p - 1];
    if (c == '<' && Sub(line, p, 4) == "<!--") {
        commentState = true;
    }
    if (c == '/' && Sub(line, p, 5) == "//-->") {
        commentState = false;
    }
    if (c == '-' && Sub(line, p, 3) == "-->") {
        commentState = false;
    }
}

std::string TextBefore1A(const std::string& bytes) {
    const auto eof = bytes.find('\x1A');
    return eof == std::string::npos ? bytes : bytes.substr(0, eof);
}

}  // namespace

std::vector<Line> ReadLinesWithEnds(const std::string& bytes) {
    const std::string text = TextBefore1A(bytes);
    std::vector<Line> lines;
    Line line;
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            line.end = "\r";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                line.end += '\n';
                ++i;
            }
            lines.push_back(line);
            line = Line{{}, i + 1, {}};
            open = false;
        } else {
            line.text.push_back(text[i]);
            open = true;
        }
    }
    if (open) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ReadLines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (const auto& line : ReadLinesWithEnds(bytes)) {
        lines.push_back(line.text);
    }
    return lines;
}

namespace {

// What a reading stands in before each byte and after the last: the phase,
// and where the comment it is in began (kNoComment outside one).
constexpr std::size_t kNoComment = static_cast<std::size_t>(-1);

std::vector<std::pair<html::Tokenizer::Phase, std::size_t>> Points(const std::string& text,
                                                                   const html::ScanRules& rules,
                                                                   html::Tokenizer::Scripting scripting) {
    html::Tokenizer state(&rules, scripting);
    std::vector<std::pair<html::Tokenizer::Phase, std::size_t>> points{{state.CurrentPhase(), kNoComment}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        state.Feed(static_cast<unsigned char>(text[i]));
        const std::size_t began = points.back().second;
        points.emplace_back(state.CurrentPhase(), !state.InComment() ? kNoComment : began == kNoComment ? i : began);
    }
    return points;
}

}  // namespace

std::vector<html::Region> RegionMask(const std::string& text, bool xml) {
    html::ScanRules rules;
    rules.xml = xml;
    std::array<bool, 256> every{};
    every.fill(true);
    rules.ReportValues(every);
    rules.ReportNames(every);
    // The page read with scripting on and with it off, each on its own from
    // the start: where they stand differently, the byte is left alone; so
    // is a comment the two readings did not enter at the same byte.
    const auto on = Points(text, rules, html::Tokenizer::Scripting::On);
    const auto off = Points(text, rules, html::Tokenizer::Scripting::Off);
    const auto region = [&](std::size_t i) {
        return on[i] == off[i] ? html::RawTextScanner::RegionOf(on[i].first) : html::Region::RawText;
    };
    // A byte is in a region when the reading is in it before and after.
    std::vector<html::Region> mask;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const html::Region before = region(i);
        mask.push_back(before == region(i + 1) ? before : html::Region::Text);
    }
    return mask;
}

std::vector<html::Region> RegionMaskWith(const std::string& text, const html::ScanRules& rules) {
    html::Tokenizer state(&rules);
    std::vector<html::Region> mask;
    for (const char c : text) {
        const html::Region before = html::RawTextScanner::RegionOf(state.CurrentPhase());
        state.Feed(static_cast<unsigned char>(c));
        const html::Region after = html::RawTextScanner::RegionOf(state.CurrentPhase());
        // Back in code from a tag, the byte taken again is code.
        const bool backInCode = after == html::Region::Literal && before != html::Region::Text;
        mask.push_back(before == after || backInCode ? after : html::Region::Text);
    }
    return mask;
}

std::vector<bool> RawTextMask(const std::string& text, bool xml) {
    std::vector<bool> mask;
    for (const html::Region r : RegionMask(text, xml)) {
        mask.push_back(r == html::Region::RawText);
    }
    return mask;
}

bool KeepsAttributeMeaning(const std::string& entry) {
    const SplitResult split = SplitEntry(Cp1252ToUtf8(entry));
    return ReadReferences(split.replacement) == split.search;
}

namespace {

// Where each byte of a line came from in the file: its offset, or for a
// byte an entry inserted (never raw text) kInserted, kInsertedInValue when
// it went into an attribute value.
constexpr std::int64_t kInserted = -1;
constexpr std::int64_t kInsertedInValue = -2;

std::vector<std::int64_t> Origins(const Line& line) {
    std::vector<std::int64_t> origin;
    for (std::size_t i = 0; i < line.text.size(); ++i) {
        origin.push_back(static_cast<std::int64_t>(line.start + i));
    }
    return origin;
}

bool Raw(const std::vector<html::Region>& mask, std::int64_t origin) {
    return origin >= 0 && mask[static_cast<std::size_t>(origin)] == html::Region::RawText;
}

// Whether no entry is tried at the file's byte at origin, a name, while the
// comment rule goes on there: names are kept with attribute values.
bool InName(const WalkOptions& options, const std::vector<html::Region>& mask, std::int64_t origin) {
    return options.keepAttributeMeaning && origin >= 0 && mask[static_cast<std::size_t>(origin)] == html::Region::Name;
}

bool InValue(const std::vector<html::Region>& mask, std::int64_t origin) {
    return origin == kInsertedInValue ||
           (origin >= 0 && mask[static_cast<std::size_t>(origin)] == html::Region::AttributeValue);
}

// Where code lies: the text of <pre>, <code> and their kin.
std::vector<html::Region> CodeMask(const std::string& text) {
    html::ScanRules rules;
    rules.literalElements = true;
    return RegionMaskWith(text, rules);
}

// An entry the prose rule applies to: a search text beginning with "(",
// a replacement that reads otherwise.
bool Bracketed(const std::string& entry) {
    return SplitEntry(entry).search.starts_with('(') && !KeepsAttributeMeaning(entry);
}

// The prose rule of WalkOptions::literalEntries, spelt out: the last mark
// "(x)" seen and where its "(" stood in the file.
struct Prose {
    bool on = false;
    char markLetter = 0;
    std::int64_t markAt = 0;

    // Whether an entry that changes the meaning, with this search text, may
    // apply at a byte of origin in text.
    std::vector<html::Region> code;  // RegionMaskWith code alone

    [[nodiscard]] bool Allows(const std::string& text, std::int64_t origin, const std::string& search) const {
        if (origin < 0) {
            return false;
        }
        // Code is no prose.
        if (code[static_cast<std::size_t>(origin)] == html::Region::Literal) {
            return false;
        }
        const auto before = origin == 0 ? '\n' : static_cast<unsigned char>(text[origin - 1]);
        if (std::isalnum(before) != 0 || before >= 0x80 || before == ')' || before == ']' || before == '}') {
            return false;
        }
        const bool enumerable = search.size() == 3 && search[0] == '(' && search[2] == ')' &&
                                std::isalpha(static_cast<unsigned char>(search[1])) != 0;
        return !enumerable || markLetter != search[1] - 1 || origin - markAt >= 256;
    }

    // After the entries at a byte of origin that reads as line does from p.
    void Note(const std::string& line, std::size_t p, std::int64_t origin) {
        if (on && origin >= 0 && p + 2 <= line.size() && line[p - 1] == '(' && line[p + 1] == ')' &&
            std::isalpha(static_cast<unsigned char>(line[p])) != 0) {
            markLetter = line[p];
            markAt = origin;
        }
    }
};

}  // namespace

std::uint64_t Count(const std::string& bytes, const std::vector<std::string>& entries, const WalkOptions& options) {
    std::vector<std::string> search;
    std::vector<bool> keepsAttributeMeaning;
    for (const auto& e : entries) {
        search.push_back(SplitEntry(e).search);
        keepsAttributeMeaning.push_back(!options.keepAttributeMeaning || KeepsAttributeMeaning(e));
    }
    const std::string text = TextBefore1A(bytes);
    const auto mask = RegionMask(text);
    bool commentState = false;
    std::uint64_t count = 0;
    Prose prose;
    for (const auto& e : entries) {
        prose.on = prose.on || (!options.literalEntries && Bracketed(e));
    }
    prose.code = CodeMask(text);
    for (const auto& l : ReadLinesWithEnds(bytes)) {
        const std::string& line = l.text;
        for (std::size_t p = 1; p <= line.size(); ++p) {
            const auto origin = static_cast<std::int64_t>(l.start + p - 1);
            if (options.skipRawText && Raw(mask, origin)) {
                continue;
            }
            if (options.skipComments) {
                CommentRule(line, p, commentState);
            }
            if (commentState || InName(options, mask, origin)) {
                continue;
            }
            const bool inValue = InValue(mask, origin);
            for (std::size_t i = 0; i < search.size(); ++i) {
                if ((!inValue || keepsAttributeMeaning[i]) && Sub(line, p, search[i].size()) == search[i] &&
                    (!prose.on || !Bracketed(entries[i]) || prose.Allows(text, origin, search[i]))) {
                    ++count;
                }
            }
            if (!(options.keepAttributeMeaning && inValue)) {
                prose.Note(line, p, origin);
            }
        }
    }
    return count;
}

std::optional<std::string> Convert(const std::string& bytes, const std::vector<std::string>& entries,
                                   const WalkOptions& options, std::uint64_t maxSteps) {
    std::vector<std::string> search;
    std::vector<std::string> replacement;
    std::vector<bool> keepsAttributeMeaning;
    for (const auto& e : entries) {
        auto [s, r] = SplitEntry(e);
        search.push_back(s);
        replacement.push_back(r);
        keepsAttributeMeaning.push_back(!options.keepAttributeMeaning || KeepsAttributeMeaning(e));
    }
    const std::string text = TextBefore1A(bytes);
    const auto mask = RegionMask(text);
    Prose prose;
    for (const auto& e : entries) {
        prose.on = prose.on || (!options.literalEntries && Bracketed(e));
    }
    prose.code = CodeMask(text);
    // Origins are asked only for raw text, attribute values and prose.
    const bool needOrigins =
        options.skipRawText || options.keepAttributeMeaning || prose.on ||
        std::find(keepsAttributeMeaning.begin(), keepsAttributeMeaning.end(), false) != keepsAttributeMeaning.end();
    std::string out;
    bool commentState = false;
    std::uint64_t steps = 0;
    for (const auto& l : ReadLinesWithEnds(bytes)) {
        std::string line = l.text;
        auto origin = Origins(l);
        for (std::size_t p = 1; p <= line.size(); ++p) {
            if (++steps > maxSteps) {
                return std::nullopt;
            }
            if (options.skipRawText && Raw(mask, origin[p - 1])) {
                continue;
            }
            if (options.skipComments) {
                CommentRule(line, p, commentState);
            }
            if (commentState || (needOrigins && InName(options, mask, origin[p - 1]))) {
                continue;
            }
            // Text inserted into an attribute value lies in it.
            const bool inValue = needOrigins && InValue(mask, origin[p - 1]);
            const std::int64_t originHere = needOrigins ? origin[p - 1] : -1;
            const bool markable = needOrigins && !(options.keepAttributeMeaning && inValue);
            // The mark is read before the entries change the line.
            const std::string markHere = prose.on ? Sub(line, p, 3) : std::string();
            for (std::size_t i = 0; i < search.size(); ++i) {
                if ((!inValue || keepsAttributeMeaning[i]) && Sub(line, p, search[i].size()) == search[i] &&
                    (!prose.on || !Bracketed(entries[i]) || prose.Allows(text, origin[p - 1], search[i]))) {
                    line.erase(p - 1, search[i].size());
                    line.insert(p - 1, replacement[i]);
                    if (!needOrigins) {
                        continue;
                    }
                    origin.erase(origin.begin() + static_cast<std::ptrdiff_t>(p - 1),
                                 origin.begin() + static_cast<std::ptrdiff_t>(p - 1 + search[i].size()));
                    origin.insert(origin.begin() + static_cast<std::ptrdiff_t>(p - 1), replacement[i].size(),
                                  inValue ? kInsertedInValue : kInserted);
                }
            }
            if (markable) {
                prose.Note(markHere, 1, originHere);
            }
        }
        out += line;
        out += options.lineEnds == LineEnds::Keep ? l.end : "\r\n";
    }
    const auto eof = bytes.find('\x1A');
    if (eof != std::string::npos) {
        out += bytes.substr(eof);
    }
    return out;
}

std::uint64_t StepsWithinEngineLimits(const std::vector<std::string>& entries) {
    std::size_t searchBytes = 0;
    std::size_t replacementBytes = 0;
    for (const auto& e : entries) {
        const auto [s, r] = SplitEntry(e);
        searchBytes += s.size();
        replacementBytes += r.size();
    }
    // Each position inserts at most all replacements, and the engine keeps
    // at most one window of a marker byte and max(5, searchBytes + 1) bytes.
    const std::size_t windowBytes = 1 + std::max<std::size_t>(5, searchBytes + 1);
    return std::min({walk::kMaxInsertedSteps, walk::kMaxInsertedAhead / (replacementBytes + 1),
                     walk::kMaxGuardKeyBytes / windowBytes});
}

std::string ViewText(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            lines.push_back(line);
            line.clear();
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            line.push_back(bytes[i]);
        }
    }
    lines.push_back(line);
    if (lines.back().empty()) {
        lines.pop_back();  // an empty last line is no line
    }
    std::string text;
    for (const auto& l : lines) {
        text += l + "\r\n";
    }
    return text;
}

std::vector<ViewMatch> ViewMatches(const std::string& viewText, const std::vector<std::string>& entries,
                                   const WalkOptions& options) {
    std::vector<std::string> search;
    std::vector<bool> keepsAttributeMeaning;
    for (const auto& e : entries) {
        search.push_back(SplitEntry(e).search);
        keepsAttributeMeaning.push_back(!options.keepAttributeMeaning || KeepsAttributeMeaning(e));
    }
    const auto mask = RegionMask(viewText);
    std::vector<ViewMatch> matches;
    bool commentState = false;
    Prose prose;
    for (const auto& e : entries) {
        prose.on = prose.on || (!options.literalEntries && Bracketed(e));
    }
    prose.code = CodeMask(viewText);
    for (std::size_t p = 1; p <= viewText.size(); ++p) {
        if (options.skipRawText && mask[p - 1] == html::Region::RawText) {
            continue;
        }
        if (options.skipComments) {
            CommentRule(viewText, p, commentState);
        }
        if (commentState || InName(options, mask, static_cast<std::int64_t>(p - 1))) {
            continue;
        }
        const bool inValue = mask[p - 1] == html::Region::AttributeValue;
        const auto origin = static_cast<std::int64_t>(p - 1);
        for (std::size_t i = 0; i < search.size(); ++i) {
            if ((!inValue || keepsAttributeMeaning[i]) && Sub(viewText, p, search[i].size()) == search[i] &&
                (!prose.on || !Bracketed(entries[i]) || prose.Allows(viewText, origin, search[i]))) {
                matches.push_back({p - 1, search[i].size()});
            }
        }
        if (!(options.keepAttributeMeaning && inValue)) {
            prose.Note(viewText, p, origin);
        }
    }
    return matches;
}

}  // namespace veradiroz::reference
