/*
 * Switches on a TextEncoding to name it, to append one code point in it, or to turn a whole text
 * into UTF-8. The single-byte encodings go through their own converters, while UTF-8 input is
 * decoded character by character so that malformed pieces can be replaced.
 */
#include "text/transcode.h"

#include "veradiroz/cp1252.h"
#include "veradiroz/iso8859_15.h"
#include "veradiroz/utf8.h"

namespace veradiroz {

std::string_view EncodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Windows1252:
        return "windows-1252";
    case TextEncoding::Iso8859_15:
        return "iso-8859-15";
    case TextEncoding::Utf8:
        return "utf-8";
    }
    return {};
}

bool AppendEncoded(std::string& out, char32_t codePoint, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Windows1252:
        if (const auto byte = CodePointToCp1252(codePoint)) {
            out.push_back(static_cast<char>(*byte));
            return true;
        }
        return false;
    case TextEncoding::Iso8859_15:
        if (const auto byte = CodePointToIso8859_15(codePoint)) {
            out.push_back(static_cast<char>(*byte));
            return true;
        }
        return false;
    case TextEncoding::Utf8:
        // AppendUtf8 checks no range itself, so surrogates and values above U+10FFFF are turned
        // away here.
        if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        AppendUtf8(out, codePoint);
        return true;
    }
    return false;
}

std::string DecodeToUtf8(std::string_view bytes, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Windows1252:
        return Cp1252ToUtf8(bytes);
    case TextEncoding::Iso8859_15:
        return Iso8859_15ToUtf8(bytes);
    case TextEncoding::Utf8:
        break;
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Character c = DecodeUtf8At(bytes, at);
        if (c.valid) {
            out.append(bytes.substr(at, c.length));
        } else {
            AppendUtf8(out, 0xFFFD);
        }
        // A broken piece also has a length of at least 1, so the loop ends: E2 82 41 gives one
        // U+FFFD for two bytes, then "A".
        at += c.length;
    }
    return out;
}

}  // namespace veradiroz
