/*
 * Translates between the encoding decision and words: a typed word becomes a choice, and a
 * finished decision becomes a short name, a list of details or a German refusal message. The
 * deciding itself is passed on to the sniffer.
 */
#include "veradiroz/encoding.h"

#include <algorithm>
#include <cstring>

#include "encoding/encoding_sniffer.h"
#include "text/ascii.h"
#include "text/transcode.h"

namespace veradiroz {

// The whole word has to match, so an empty word or one with spaces around it gives nullopt.
std::optional<EncodingChoice> ParseEncodingChoice(std::string_view word) {
    // In any letter case: "UTF-8" is how most people write it.
    std::string lower(word);
    std::ranges::transform(lower, lower.begin(), AsciiLower);
    if (lower == "auto")
        return EncodingChoice::Automatic;
    if (lower == "windows-1252")
        return EncodingChoice::Windows1252;
    if (lower == "iso-8859-15")
        return EncodingChoice::Iso8859_15;
    if (lower == "utf-8")
        return EncodingChoice::Utf8;
    return std::nullopt;
}

std::string DecisionName(const EncodingDecision& decision) {
    if (!decision.Supported()) {
        return "unsupported:" + decision.label;
    }
    // Tested before the encoding's name, which would not show that a mark was there.
    if (decision.byteOrderMark) {
        return "utf-8-bom";
    }
    return std::string(EncodingName(decision.encoding));
}

std::string DecisionDetails(const EncodingDecision& decision) {
    std::string details;
    const auto add = [&details](std::string_view word) {
        if (!details.empty()) {
            details += ',';
        }
        details += word;
    };
    // Decisions from the sniffer carry at most one of the two words: xml needs the automatic
    // choice, provesUtf8 a named single-byte one.
    if (decision.xml) {
        add(decision.xmlNamedEntities ? "xml-entities" : "xml");
    }
    if (decision.provesUtf8) {
        add("file-is-utf-8");
    }
    return details;
}

bool ReadAsXmlByName(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // In "site.xml/readme" the last dot belongs to a directory, so the file has no extension.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
        return false;
    }
    std::string extension(path.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(), AsciiLower);
    return extension == "xhtml" || extension == "xht" || extension == "xml";
}

// Meant for decisions that are not supported; a supported one has an empty label, which would
// leave the message without a name.
std::string RefusalMessage(const EncodingDecision& decision) {
    if (decision.verdict == EncodingDecision::Verdict::NotText) {
        return "Keine Textdatei";
    }
    const std::string named = decision.verdict == EncodingDecision::Verdict::InvalidUtf8
                                  ? decision.label + " mit ungültigen Bytes"
                                  : decision.label;
    return "„Kodierung nicht unterstützt: " + named + "“";
}

EncodingDecision DecideEncodingOf(std::string_view bytes, EncodingChoice choice, bool readAsXml, bool textOnly) {
    return DecideEncodingInMemory(bytes, choice, readAsXml, textOnly);
}

}  // namespace veradiroz
