/*
 * Converts between code points, single-byte encodings and UTF-8. Encoding into a single byte
 * searches the decoding functions for the byte that yields the character, so both directions share
 * one table. The functions taking a TextEncoding choose among these converters, and all UTF-8
 * output built from code points passes through AppendUtf8.
 */
#include "text/transcode.h"

#include "veradiroz/cp1252.h"
#include "veradiroz/iso8859_15.h"
#include "veradiroz/utf8.h"

namespace veradiroz {

// The lead byte carries the length and the top bits, each later byte six more bits: U+20AC becomes
// E2 82 AC. The value is not checked, so callers must keep surrogates and anything above U+10FFFF
// out.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::optional<unsigned char> CodePointToCp1252(char32_t codePoint) {
    // U+0080..U+009F are left out because most of those bytes stand for other characters. The
    // search below still finds U+0081 at byte 0x81, but U+0080 has no byte, since 0x80 decodes to
    // U+20AC.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<unsigned char>(codePoint);
    }
    for (unsigned byte = 0x80; byte <= 0x9F; ++byte) {
        if (Cp1252ToCodePoint(static_cast<unsigned char>(byte)) == codePoint) {
            return static_cast<unsigned char>(byte);
        }
    }
    return std::nullopt;
}

std::optional<unsigned char> CodePointToIso8859_15(char32_t codePoint) {
    // Each byte stands for a character of its own, so the byte that decodes
    // to the character is its only one; the eight that differ from Latin-1
    // lie in 0xA4..0xBE.
    if (codePoint <= 0xFF && Iso8859_15ToCodePoint(static_cast<unsigned char>(codePoint)) == codePoint) {
        return static_cast<unsigned char>(codePoint);
    }
    // Finds the replaced characters: U+20AC is above 0xFF and turns up at 0xA4. U+00A4 fails the
    // test above and matches nothing here, so it has no byte.
    for (unsigned byte = 0xA4; byte <= 0xBE; ++byte) {
        if (Iso8859_15ToCodePoint(static_cast<unsigned char>(byte)) == codePoint) {
            return static_cast<unsigned char>(byte);
        }
    }
    return std::nullopt;
}

std::string Iso8859_15ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        AppendUtf8(out, Iso8859_15ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

Utf8ToCp1252Result Utf8ToCp1252(std::string_view utf8) {
    Utf8ToCp1252Result result;
    // Each character takes at least one byte of UTF-8 and gives exactly one here, so this is
    // always enough.
    result.bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Character c = DecodeUtf8At(utf8, i);
        const auto byte = c.valid ? CodePointToCp1252(c.codePoint) : std::nullopt;
        if (!byte) {
            // Stops at the first failure, leaving in bytes what was converted before it. A
            // badCodePoint of U+FFFD can mean malformed input or a real U+FFFD in the text, as
            // neither has a byte.
            result.ok = false;
            result.badCodePoint = c.codePoint;
            return result;
        }
        result.bytes.push_back(static_cast<char>(*byte));
        i += c.length;
    }
    return result;
}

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
        // Both bounds of the surrogate range are refused, while U+10FFFF itself still passes.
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
            // A valid character is copied as it stands, since its bytes are already the output
            // form.
            out.append(bytes.substr(at, c.length));
        } else {
            AppendUtf8(out, 0xFFFD);
        }
        at += c.length;
    }
    return out;
}

}  // namespace veradiroz
