#include <gtest/gtest.h>

#include "text/transcode.h"
#include "veradiroz/cp1252.h"

namespace veradiroz {
namespace {

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const auto back = Utf8ToCp1252(Cp1252ToUtf8(byte));
        ASSERT_TRUE(back.ok) << "byte " << b;
        EXPECT_EQ(back.bytes, byte) << "byte " << b;
    }
}

TEST(Cp1252, EncodesGermanTextAndRefusesWhatItCannotHold) {
    struct Case {
        const char* utf8;
        bool ok;
        std::string bytes;
        char32_t bad;
    };
    const Case cases[] = {
        {"äÄöÖßüÜ", true, "\xE4\xC4\xF6\xD6\xDF\xFC\xDC", 0},
        {"€ – “x”", true, "\x80 \x96 \x93x\x94", 0},
        {"a→b", false, "", U'→'},
        {"Ω", false, "", U'Ω'},
        {"\xC3", false, "", 0xFFFD},      // cut-off sequence
        {"\xC0\xAF", false, "", 0xFFFD},  // overlong
    };
    for (const auto& c : cases) {
        const auto r = Utf8ToCp1252(c.utf8);
        EXPECT_EQ(r.ok, c.ok) << c.utf8;
        if (c.ok) {
            EXPECT_EQ(r.bytes, c.bytes) << c.utf8;
        } else {
            EXPECT_EQ(r.badCodePoint, c.bad) << c.utf8;
        }
    }
}

}  // namespace
}  // namespace veradiroz
