// Content and entry lists meant to break the walk: NUL bytes, 0x1A, a file
// of one 200 MB line, binary junk, nothing but line ends, and entry lists
// whose literal walk never ends. Counting, conversion and the viewer's
// matches stay exact, end, and stay bounded in memory and output.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "robust/robust_support.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"
#include "files/single_file.h"
#include "walk/walks.h"

namespace veradiroz::robust {
namespace {

std::string Junk(std::size_t size, unsigned seed, bool with1A) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s) {
        c = static_cast<char>(rng() % 256);
        if (!with1A && c == '\x1A') {
            c = '\xE4';
        }
    }
    return s;
}

std::vector<ViewMatch> FileViewMatches(const fs::path& path, const MatchRules& rules) {
    std::vector<ViewMatch> matches;
    EXPECT_TRUE(ForEachViewMatchInFile(path.string(), rules, [&](const ViewMatch& m) { matches.push_back(m); }));
    return matches;
}

TEST(HostileContent, CountsConversionAndMatchesAgreeWithTheLiteralWalk) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"NUL bytes", std::string("\0\xE4\0(c)\0\r\n\0<!--\0\xE4\0-->\0\xF6\0", 22)},
        {"0x1A in the middle", std::string("\xE4 (c)\r\n\x1A\xE4\r\n\0\x1A(c)", 17)},
        {"0x1A inside a match", "(c\x1A)\xE4"},
        {"only CRs", std::string(100000, '\r')},
        {"only LFs", std::string(100000, '\n')},
        {"only CR LF pairs and a lone CR",
         [] {
             std::string s;
             for (int i = 0; i < 30000; ++i) {
                 s += "\r\n";
             }
             return s + "\r";
         }()},
        {"binary junk", Junk(256 << 10, 1, true)},
        {"binary junk without 0x1A", Junk(256 << 10, 2, false)},
        {"an unclosed comment over junk", "<!--" + Junk(64 << 10, 3, false)},
    };
    const std::vector<std::string> entries = [] {
        auto e = testing::AsCp1252(DefaultEntries());
        e.push_back("\r-->CR");  // search texts never see a line end: never matches
        e.push_back("\n-->LF");
        return e;
    }();
    ScratchDir dir;
    for (const auto& c : cases) {
        for (const bool skip : {true, false}) {
            const std::string name = std::string(c.name) + (skip ? ", comments skipped" : ", comments included");
            const MatchRules rules(testing::AsUnicode(entries), skip);
            const fs::path file = dir.Write("page.html", c.bytes);
            EXPECT_EQ(CountMatches(file.string(), rules), reference::Count(c.bytes, entries, skip)) << name;
            EXPECT_EQ(ReadFileForView(file.string()), c.bytes) << name;
            EXPECT_EQ(FileViewMatches(file, rules), reference::ViewMatches(reference::ViewText(c.bytes), entries, skip))
                << name;
            ConvertFile(file.string(), rules);
            EXPECT_EQ(ReadAll(file), reference::Convert(c.bytes, entries, skip)) << name;
        }
    }
}

// The walk holds a bounded window of the text, never a whole line: a file
// of one 200 MB line is counted, converted and searched for the viewer's
// matches in little memory, and exactly. A unit that neither starts nor ends
// inside a match or comment is repeated, so the expected results follow
// from one unit's.
TEST(HostileContent, OneLineOf200MegabytesInBoundedMemory) {
    const std::string unit = "<p>x\xE4y (c)<!-- \xF6 -->\xDFz ";
    const std::size_t units = (200u << 20) / unit.size();
    const auto entries = testing::AsCp1252(DefaultEntries());
    const MatchRules rules(DefaultEntries(), true);
    const std::string unitConverted = [&] {
        std::string s = *reference::Convert(unit, entries, true);
        return s.substr(0, s.size() - 2);  // without the line end
    }();
    const auto unitMatches = reference::ViewMatches(unit, entries, true);
    ASSERT_EQ(reference::Count(unit, entries, true), 3u);
    ASSERT_EQ(unitMatches.size(), 3u);

    ScratchDir dir;
    const fs::path file = dir / "huge.html";
    {
        std::ofstream out(file, std::ios::binary);
        std::string block;
        for (int i = 0; i < 4096; ++i) {
            block += unit;
        }
        for (std::size_t done = 0; done < units; done += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, units - done);
            out.write(block.data(), static_cast<std::streamsize>(n * unit.size()));
        }
        ASSERT_TRUE(out.flush());
    }
    // In a child, so that its peak memory is this work's alone.
    const fs::path report = dir / "report";
    const int status = InChild([&] {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        std::ofstream out(report);
        out << "count " << (CountMatches(file.string(), rules) == 3 * units) << '\n';
        std::uint64_t matches = 0;
        std::uint64_t wrong = 0;
        (void)ForEachViewMatchInFile(file.string(), rules, [&](const ViewMatch& m) {
            const ViewMatch& expected = unitMatches[matches % 3];
            const std::uint64_t base = (matches / 3) * unit.size();
            wrong += m.offset != base + expected.offset || m.length != expected.length;
            ++matches;
        });
        out << "matches " << (matches == 3 * units && wrong == 0) << '\n';
        ConvertFile(file.string(), rules);
        std::ifstream in(file, std::ios::binary);
        std::string got(unitConverted.size(), '\0');
        bool same = true;
        for (std::size_t i = 0; i < units && same; ++i) {
            same = in.read(got.data(), static_cast<std::streamsize>(got.size())) && got == unitConverted;
        }
        char tail[4] = {};
        same = same && in.read(tail, 3).gcount() == 2 && tail[0] == '\r' && tail[1] == '\n';
        out << "converted " << same << '\n';
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        out << "grew " << (after.ru_maxrss - before.ru_maxrss) / 1024 << '\n';
        return 0;
    });
    ASSERT_EQ(status, 0);
    std::ifstream in(report);
    std::map<std::string, long> figures;
    for (std::string key; in >> key;) {
        in >> figures[key];
    }
    EXPECT_EQ(figures["count"], 1);
    EXPECT_EQ(figures["matches"], 1);
    EXPECT_EQ(figures["converted"], 1);
    // Well below the file's 200 MB; sanitizers keep freed memory aside.
    EXPECT_LT(figures["grew"], 64) << "MB of peak memory grown for a 200 MB line";
}

// What follows 0x1A is copied as it stands, and in little memory, however
// many scripts it holds: nothing is kept about where raw text lies there.
TEST(HostileContent, ScriptsAfterTheTextEndInBoundedMemory) {
    const std::string head = "<p>\xE4</p>\r\n\x1A";
    std::string block;
    while (block.size() < (1u << 20)) {
        block += "<script></script>";
    }
    ScratchDir dir;
    const fs::path file = dir / "tail.html";
    {
        std::ofstream out(file, std::ios::binary);
        out << head;
        for (int i = 0; i < 64; ++i) {
            out << block;
        }
        ASSERT_TRUE(out.flush());
    }
    const fs::path report = dir / "report";
    const int status = InChild([&] {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        ConvertFile(file.string(), MatchRules(DefaultEntries(), WalkOptions{}));
        std::ifstream in(file, std::ios::binary);
        const std::string converted = "<p>&auml;</p>\r\n\x1A";
        std::string got(converted.size(), '\0');
        bool same = in.read(got.data(), static_cast<std::streamsize>(got.size())) && got == converted;
        for (int i = 0; i < 64 && same; ++i) {
            got.resize(block.size());
            same = in.read(got.data(), static_cast<std::streamsize>(got.size())) && got == block;
        }
        same = same && in.get() == std::char_traits<char>::eof();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        std::ofstream(report) << same << ' ' << (after.ru_maxrss - before.ru_maxrss) / 1024 << '\n';
        return 0;
    });
    ASSERT_EQ(status, 0);
    std::ifstream in(report);
    int same = 0;
    long grew = 0;
    in >> same >> grew;
    EXPECT_EQ(same, 1) << "the page or its tail changed";
    EXPECT_LT(grew, 32) << "MB of peak memory grown for 64 MB after 0x1A";
}

// Entry lists that make the literal walk endless: empty search texts,
// replacements that contain their search text, entries that re-create each
// other's search texts, comment markers. Every run ends, and the output
// grows at most in proportion to the text and the entries.
TEST(HostileEntries, EveryRunEndsWithBoundedOutput) {
    const int status = InChild([] {
        ::alarm(300);  // a run that never ends fails here instead of hanging
        std::mt19937 rng(6);
        const std::vector<std::string> pieces = {"a", "b", "x",  "-",  "->",   "<!--",   "-->", "//-->",
                                                 "<", "!", "\r", "\n", "\xE4", "&auml;", "(c)", ""};
        int endless = 0;
        for (int round = 0; round < 2000; ++round) {
            std::vector<std::string> entries;
            std::size_t entryBytes = 0;
            const std::size_t n = 1 + rng() % 5;
            for (std::size_t i = 0; i < n; ++i) {
                std::string search;
                std::string replacement;
                for (std::size_t k = rng() % 3; k > 0; --k) {
                    search += pieces[rng() % pieces.size()];
                }
                for (std::size_t k = rng() % 5; k > 0; --k) {
                    replacement += pieces[rng() % pieces.size()];
                }
                entries.push_back(search + "-->" + replacement);
                entryBytes += entries.back().size();
            }
            std::string text = testing::RandomText(rng, 1 + rng() % 100);
            const bool skip = rng() % 2 == 0;
            const MatchRules rules(testing::AsUnicode(entries), skip);
            const std::string out = ConvertText(text, rules);
            if (out.size() > 8 * (text.size() + 1) * (entryBytes + 1)) {
                return 1;
            }
            const auto literal = reference::Convert(text, entries, skip, 4 * text.size() + 2000);
            if (!literal) {
                ++endless;
            } else if (*literal != out) {
                return 2;
            }
            (void)CountMatchesInText(text, rules);
            (void)FindViewMatches(MakeViewText(text), rules);
        }
        return endless > 200 ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: output out of bounds, 2: differs from a literal walk that ends, 3: too few "
                            "endless lists tried, -1: did not end";
}

}  // namespace
}  // namespace veradiroz::robust
