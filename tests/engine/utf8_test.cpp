#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/transcode.h"
#include "text/utf8_validator.h"
#include "veradiroz/utf8.h"

namespace veradiroz {
namespace {

using Kernel = Utf8Validator::Kernel;

std::vector<Kernel> AvailableKernels() {
    std::vector<Kernel> kernels;
    for (const Kernel k : {Kernel::Scalar, Kernel::Ssse3, Kernel::Avx2}) {
        if (Utf8Validator::Available(k)) {
            kernels.push_back(k);
        }
    }
    return kernels;
}

const char* KernelName(Kernel k) {
    switch (k) {
    case Kernel::Scalar:
        return "scalar";
    case Kernel::Ssse3:
        return "ssse3";
    case Kernel::Avx2:
        return "avx2";
    }
    return "?";
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char buffer[4];
    for (const char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(c));
        out += buffer;
    }
    return out;
}

bool ValidIn(Kernel kernel, const std::vector<std::string_view>& pieces) {
    Utf8Validator check(kernel);
    for (const auto piece : pieces) {
        check.Feed(piece);
    }
    return check.Finish();
}

// Independent of the validator: decodes character by character.
bool ValidByDecoding(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character c = DecodeUtf8At(text, at);
        if (!c.valid) {
            return false;
        }
        at += c.length;
    }
    return true;
}

struct ValidityCase {
    std::string bytes;
    bool valid;
};

const std::vector<ValidityCase>& ValidityCases() {
    static const std::vector<ValidityCase> cases = {
        {"", true},
        {"plain ASCII <p>", true},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         true},                                      // Grüße
        {"\x7F\xC2\x80\xDF\xBF", true},              // U+007F, U+0080, U+07FF
        {"\xE0\xA0\x80\xED\x9F\xBF", true},          // U+0800, U+D7FF
        {"\xEE\x80\x80\xEF\xBF\xBF", true},          // U+E000, U+FFFF
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},  // U+10000, U+10FFFF
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", true},      // €, 😀
        {"\x80", false},                             // continuation without lead
        {"a\xBF"
         "b",
         false},
        {"\xC3\xA4\xA4", false},      // one continuation too many
        {"\xC3\xC3\xA4", false},      // lead where a continuation is due
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong U+007F
        {"\xE0\x80\x80", false},      // overlong
        {"\xE0\x9F\xBF", false},      // overlong U+07FF
        {"\xF0\x80\x80\x80", false},  // overlong
        {"\xF0\x8F\xBF\xBF", false},  // overlong U+FFFF
        {"\xED\xA0\x80", false},      // U+D800
        {"\xED\xBF\xBF", false},      // U+DFFF
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\xF8\x88\x80\x80\x80", false},  // five-byte form
        {"\xFE", false},
        {"\xFF", false},
        {"\xC3", false},  // cut off at the end
        {"\xE2\x82", false},
        {"\xF0\x9F\x98", false},
        {"\xC3"
         "A",
         false},  // cut off before ASCII
        {"\xE2\x82"
         "A",
         false},
        {"\xF0\x9F\x98"
         "A",
         false},
        {"\xE4", false},  // ä in Windows-1252
    };
    return cases;
}

// Every case on its own, behind ASCII and behind multi-byte text of every
// length up to two vector blocks (so that it meets each lane and block
// boundary), whole and cut into two pieces at every place.
TEST(Utf8Validator, TableInEveryPositionAndSplit) {
    const std::string umlaut = "\xC3\xA4";
    for (const Kernel kernel : AvailableKernels()) {
        for (const auto& c : ValidityCases()) {
            for (std::size_t shift = 0; shift <= 130; ++shift) {
                for (const bool wide : {false, true}) {
                    std::string text;
                    while (text.size() < shift) {
                        text += wide && text.size() + 2 <= shift ? umlaut : "a";
                    }
                    text += c.bytes;
                    if (shift % 2 == 0) {
                        text += "tail";
                    }
                    ASSERT_EQ(ValidIn(kernel, {text}), c.valid) << KernelName(kernel) << " " << Hex(text);
                    const std::string_view view(text);
                    for (std::size_t cut = text.size() - c.bytes.size() - (shift % 2 == 0 ? 4 : 0); cut <= text.size();
                         ++cut) {
                        ASSERT_EQ(ValidIn(kernel, {view.substr(0, cut), view.substr(cut)}), c.valid)
                            << KernelName(kernel) << " cut at " << cut << ": " << Hex(text);
                    }
                }
            }
        }
    }
}

TEST(Utf8Validator, ByteByByteAndEmptyPieces) {
    for (const Kernel kernel : AvailableKernels()) {
        for (const auto& c : ValidityCases()) {
            std::vector<std::string_view> pieces;
            for (std::size_t i = 0; i < c.bytes.size(); ++i) {
                pieces.push_back(std::string_view(c.bytes).substr(i, 1));
                pieces.push_back({});
            }
            EXPECT_EQ(ValidIn(kernel, pieces), c.valid) << KernelName(kernel) << " " << Hex(c.bytes);
        }
    }
}

// Random texts of valid characters with now and then a broken byte, cut
// into random pieces: every kernel agrees with decoding one by one.
TEST(Utf8Validator, AgreesWithDecodingOnRandomText) {
    std::mt19937 rng(20261215);
    const std::vector<std::string> pieces = {
        "a",
        "<p>",
        "\xC3\xA4",
        "\xC3\x9F",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xED\x9F\xBF",
        "\xF4\x8F\xBF\xBF",
        "\xE0\xA0\x80",
        "\r\n",
        std::string(40, 'x'),
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t size = rng() % 300;
        while (text.size() < size) {
            if (rng() % 200 == 0) {
                text.push_back(static_cast<char>(0x80 + rng() % 128));
            } else if (rng() % 300 == 0 && !text.empty()) {
                text.pop_back();  // may cut a character
            } else {
                text += pieces[rng() % pieces.size()];
            }
        }
        const bool expected = ValidByDecoding(text);
        for (const Kernel kernel : AvailableKernels()) {
            std::vector<std::string_view> cut;
            std::string_view rest(text);
            while (!rest.empty()) {
                const std::size_t n = std::min<std::size_t>(rest.size(), 1 + rng() % 80);
                cut.push_back(rest.substr(0, n));
                rest.remove_prefix(n);
            }
            ASSERT_EQ(ValidIn(kernel, cut), expected) << KernelName(kernel) << " " << Hex(text);
        }
    }
}

TEST(Utf8Validator, TellsWhetherTextGoesBeyondAscii) {
    for (const Kernel kernel : AvailableKernels()) {
        const std::string ascii(200, 'a');
        Utf8Validator plain(kernel);
        plain.Feed(ascii);
        EXPECT_FALSE(plain.SawNonAscii()) << KernelName(kernel);
        for (std::size_t at : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{199}}) {
            std::string text = ascii;
            text.replace(at, 1, "\xC3\xA4");
            Utf8Validator mixed(kernel);
            mixed.Feed(text);
            EXPECT_TRUE(mixed.SawNonAscii()) << KernelName(kernel) << " at " << at;
        }
    }
}

// One U+FFFD for each piece that could not become a character, as the
// WHATWG decoder gives.
TEST(Utf8, DecodingReplacesEachMalformedPiece) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"a\xC3\xA4"
         "b",
         "a\xC3\xA4"
         "b"},
        {"\xF0\x9F\x98"
         "A",
         fffd + "A"},                          // a cut-off character is one piece
        {"\xE0\x80\x80", fffd + fffd + fffd},  // an overlong form is no start
        {"\xED\xA0\x80", fffd + fffd + fffd},  // nor is a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xC3\xA4\xA4", "\xC3\xA4" + fffd},
        {"\xE2\x82", fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeToUtf8(c.bytes, TextEncoding::Utf8), c.utf8) << Hex(c.bytes);
    }
}

}  // namespace
}  // namespace veradiroz
