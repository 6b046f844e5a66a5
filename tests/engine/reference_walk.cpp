#include "engine/reference_walk.h"

#include <algorithm>

#include "veradiroz/entries.h"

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

std::vector<std::string> ReadLines(const std::string& bytes) {
    const std::string text = TextBefore1A(bytes);
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            line.push_back(text[i]);
            open = true;
        }
    }
    if (open) {
        lines.push_back(line);
    }
    return lines;
}

std::uint64_t Count(const std::string& bytes, const std::vector<std::string>& entries, bool skipComments) {
    std::vector<std::string> search;
    for (const auto& e : entries) {
        search.push_back(SplitEntry(e).search);
    }
    bool commentState = false;
    std::uint64_t count = 0;
    for (const auto& line : ReadLines(bytes)) {
        for (std::size_t p = 1; p <= line.size(); ++p) {
            if (skipComments) {
                CommentRule(line, p, commentState);
            }
            if (commentState) {
                continue;
            }
            for (const auto& s : search) {
                if (Sub(line, p, s.size()) == s) {
                    ++count;
                }
            }
        }
    }
    return count;
}

std::optional<std::string> Convert(const std::string& bytes, const std::vector<std::string>& entries,
                                   bool skipComments, std::uint64_t maxSteps) {
    std::vector<std::string> search;
    std::vector<std::string> replacement;
    for (const auto& e : entries) {
        auto [s, r] = SplitEntry(e);
        search.push_back(s);
        replacement.push_back(r);
    }
    std::string out;
    bool commentState = false;
    std::uint64_t steps = 0;
    for (std::string line : ReadLines(bytes)) {
        for (std::size_t p = 1; p <= line.size(); ++p) {
            if (++steps > maxSteps) {
                return std::nullopt;
            }
            if (skipComments) {
                CommentRule(line, p, commentState);
            }
            if (commentState) {
                continue;
            }
            for (std::size_t i = 0; i < search.size(); ++i) {
                if (Sub(line, p, search[i].size()) == search[i]) {
                    line.erase(p - 1, search[i].size());
                    line.insert(p - 1, replacement[i]);
                }
            }
        }
        out += line;
        out += "\r\n";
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
    return std::min({kMaxInsertedSteps, kMaxInsertedAhead / (replacementBytes + 1), kMaxGuardKeyBytes / windowBytes});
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
                                   bool skipComments) {
    std::vector<std::string> search;
    for (const auto& e : entries) {
        search.push_back(SplitEntry(e).search);
    }
    std::vector<ViewMatch> matches;
    bool commentState = false;
    for (std::size_t p = 1; p <= viewText.size(); ++p) {
        if (skipComments) {
            CommentRule(viewText, p, commentState);
        }
        if (commentState) {
            continue;
        }
        for (const auto& s : search) {
            if (Sub(viewText, p, s.size()) == s) {
                matches.push_back({p - 1, s.size()});
            }
        }
    }
    return matches;
}

}  // namespace veradiroz::reference
