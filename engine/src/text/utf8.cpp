/*
 * Decodes the UTF-8 character at a position, and checks a whole text by feeding it to a
 * Utf8Validator as a single piece.
 */
#include "veradiroz/utf8.h"

#include "text/utf8_validator.h"

namespace veradiroz {

// The position must lie inside the text, as the lead byte is read unchecked.
Utf8Character DecodeUtf8At(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t cp = 0;
    // The second byte's range depends on the lead; it rules out overlong
    // forms, surrogates and code points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0xFFFD, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) {
            return {0xFFFD, k, false};
        }
        const auto c = static_cast<unsigned char>(text[at + k]);
        if (c < low || c > high) {
            // Only the k good bytes before this one are consumed, so the offending byte is read
            // again as a possible lead.
            return {0xFFFD, k, false};
        }
        cp = (cp << 6) | (c & 0x3F);
        // The narrowed range holds for the second byte only.
        low = 0x80;
        high = 0xBF;
    }
    return {cp, length, true};
}

bool IsValidUtf8(std::string_view text) {
    Utf8Validator check;
    check.Feed(text);
    // Feed accepts a text that ends inside a character; Finish turns it down.
    return check.Finish();
}

}  // namespace veradiroz
