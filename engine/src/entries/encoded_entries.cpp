#include "entries/encoded_entries.h"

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

}  // namespace veradiroz
