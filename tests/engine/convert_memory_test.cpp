#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "veradiroz/convert_memory.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "walk/walks.h"

namespace {

using veradiroz::ConvertInMemory;
using veradiroz::MatchRules;
using veradiroz::WalkOptions;

// Each place as the text it marks, "" for a replacement by nothing.
std::vector<std::string> MarkedTexts(const veradiroz::ConvertedText& converted) {
    std::vector<std::string> texts;
    for (const auto& place : converted.places) {
        texts.push_back(converted.text.substr(place.offset, place.length));
    }
    return texts;
}

TEST(ConvertInMemory, PlacesMarkEachReplacementsText) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<veradiroz::ReplacementEntry> entries;
        std::string converted;
        std::vector<std::string> marked;
        std::vector<std::uint64_t> offsets;
    };
    const Case cases[] = {
        {"none", "abc", {"\xC3\xA4-->&auml;"}, "abc", {}, {}},
        {"adjacent stay apart", "\xE4\xE4x", {"\xC3\xA4-->&auml;"}, "&auml;&auml;x", {"&auml;", "&auml;"}, {0, 6}},
        {"over a line end", "a\xE4\r\n\xE4", {"\xC3\xA4-->&auml;"}, "a&auml;\r\n&auml;", {"&auml;", "&auml;"}, {1, 9}},
        {"a deletion marks nothing", "xay", {"a-->"}, "xy", {""}, {1}},
        {"a longer search text", "(c) 2001", {"(c)-->&copy;"}, "&copy; 2001", {"&copy;"}, {0}},
        // The second entry replaces the start of the first one's text: each
        // reaches to where the other began, and both begin at one place.
        {"replaced again at once",
         "\xE4",
         {"\xC3\xA4-->&auml;", "&-->&amp;"},
         "&amp;auml;",
         {"&amp;auml;", "&amp;auml;"},
         {0, 0}},
        // Inside inserted text, further on.
        {"rescanned later", "a", {"a-->ab", "b-->cd"}, "acd", {"a", "cd"}, {0, 1}},
        {"comments stay", "<!--\xE4-->\xE4", {"\xC3\xA4-->&auml;"}, "<!--\xE4-->&auml;", {"&auml;"}, {8}},
        {"0x1A ends the text", "\xE4\x1A\xE4", {"\xC3\xA4-->&auml;"}, "&auml;\x1A\xE4", {"&auml;"}, {0}},
    };
    for (const Case& c : cases) {
        const MatchRules rules(c.entries, WalkOptions{}, veradiroz::EncodingChoice::Windows1252);
        const auto converted = ConvertInMemory(c.file, rules);
        ASSERT_TRUE(converted) << c.name;
        EXPECT_EQ(converted->text, c.converted) << c.name;
        EXPECT_EQ(converted->text, veradiroz::ConvertText(c.file, rules)) << c.name;
        EXPECT_EQ(MarkedTexts(*converted), c.marked) << c.name;
        std::vector<std::uint64_t> offsets;
        for (const auto& place : converted->places) {
            offsets.push_back(place.offset);
        }
        EXPECT_EQ(offsets, c.offsets) << c.name;
    }
}

TEST(ConvertInMemory, KeepsTheMarkAndCountsFromTheFilesStart) {
    const MatchRules rules(veradiroz::DefaultEntries(), WalkOptions{}, veradiroz::EncodingChoice::Automatic);
    const auto converted = ConvertInMemory(
        "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
        "e",
        rules);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->text, "\xEF\xBB\xBFGr&uuml;&szlig;e");
    EXPECT_TRUE(converted->encoding.byteOrderMark);
    EXPECT_EQ(MarkedTexts(*converted), (std::vector<std::string>{"&uuml;", "&szlig;"}));
}

TEST(ConvertInMemory, RefusesWhatTheFilesRefuse) {
    const MatchRules rules(veradiroz::DefaultEntries(), WalkOptions{}, veradiroz::EncodingChoice::Automatic);
    EXPECT_THROW(static_cast<void>(ConvertInMemory("<meta charset=koi8-r>\xE4", rules)), veradiroz::EncodingRefused);
}

TEST(ConvertInMemory, StopsWhenAsked) {
    const MatchRules rules(veradiroz::DefaultEntries(), WalkOptions{}, veradiroz::EncodingChoice::Windows1252);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(ConvertInMemory(std::string(3 << 20, '\xE4'), rules, stop.get_token()));
}

}  // namespace
