#include "entries/encoded_entries.h"

#include <algorithm>
#include <unordered_set>

#include "entries/html_entities.h"
#include "text/transcode.h"
#include "veradiroz/utf8.h"

namespace veradiroz {

std::optional<std::string> EncodeSearchText(std::string_view utf8, TextEncoding encoding) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Character c = DecodeUtf8At(utf8, at);
        if (!c.valid || !AppendEncoded(bytes, c.codePoint, encoding)) {
            return std::nullopt;
        }
        at += c.length;
    }
    return bytes;
}

std::string EncodeReplacement(std::string_view utf8, TextEncoding encoding) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Character c = DecodeUtf8At(utf8, at);
        if (!AppendEncoded(bytes, c.codePoint, encoding)) {
            bytes.append("&#").append(std::to_string(static_cast<unsigned long>(c.codePoint))).append(";");
        }
        at += c.length;
    }
    return bytes;
}

EncodedEntries EncodeEntries(std::span<const ReplacementEntry> entries, TextEncoding encoding, bool numericOnly) {
    EncodedEntries encoded;
    encoded.search.reserve(entries.size());
    encoded.replacement.reserve(entries.size());
    for (const auto& entry : entries) {
        const SplitResult split = SplitEntry(entry);
        auto search = EncodeSearchText(split.search, encoding);
        if (!search) {
            continue;
        }
        encoded.search.push_back(std::move(*search));
        encoded.replacement.push_back(
            EncodeReplacement(numericOnly ? NumericForXml(split.replacement) : split.replacement, encoding));
        encoded.keepsAttributeMeaning.push_back(ReadReferences(split.replacement) == split.search);
    }
    return encoded;
}

bool MatchesArePlaces(const EncodedEntries& entries, bool skipComments) {
    std::vector<std::string_view> sorted(entries.search.begin(), entries.search.end());
    std::sort(sorted.begin(), sorted.end());
    const std::unordered_set<std::string_view> searches(sorted.begin(), sorted.end());
    if (searches.size() != sorted.size()) {
        return false;  // one search text twice: both match at one position
    }
    // Whether a search text could match from the start of text on: one is
    // a prefix of it, or it is a prefix of one (and the bytes after it could
    // complete that one).
    const auto mayMatchAt = [&](std::string_view text) {
        for (std::size_t n = 1; n <= text.size(); ++n) {
            if (searches.contains(text.substr(0, n))) {
                return true;
            }
        }
        const auto next = std::lower_bound(sorted.begin(), sorted.end(), text);
        return next != sorted.end() && next->starts_with(text);
    };
    for (const std::string& search : entries.search) {
        if (search.empty()) {
            return false;
        }
        // Another match beginning inside this one: the conversion takes the
        // first and never tests the second.
        for (std::size_t i = 1; i < search.size(); ++i) {
            if (mayMatchAt(std::string_view(search).substr(i))) {
                return false;
            }
        }
        // One search text the prefix of another: both match at a position.
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), std::string_view(search));
        if (next != sorted.end() && next->starts_with(search)) {
            return false;
        }
    }
    constexpr std::string_view kMarkers[] = {"<!--", "//-->", "-->"};
    for (const std::string& replacement : entries.replacement) {
        if (replacement.empty()) {
            return false;  // the entries after it are tested against the text after the deleted one
        }
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            const std::string_view rest = std::string_view(replacement).substr(i);
            if (mayMatchAt(rest)) {
                return false;
            }
            if (skipComments && std::any_of(std::begin(kMarkers), std::end(kMarkers), [&](std::string_view marker) {
                    return rest.starts_with(marker) || marker.starts_with(rest);
                })) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace veradiroz
