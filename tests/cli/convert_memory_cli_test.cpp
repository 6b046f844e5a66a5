// The viewer's preview is ConvertInMemory: it must be what `veradiroz-cli
// convert` leaves in the file, byte for byte, under every option.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder_test.h"
#include "veradiroz/convert_memory.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/entries.h"

extern char** environ;

namespace {

using veradiroz::EncodingChoice;
using veradiroz::LineEnds;
using veradiroz::ReplacementEntry;
using veradiroz::WalkOptions;

int RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), VERADIROZ_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // A refused file is expected here; its message is not.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VERADIROZ_CLI_PATH, &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Options {
    const char* name;
    std::vector<std::string> args;
    std::vector<ReplacementEntry> entries;
    WalkOptions walk;
    EncodingChoice encoding;
};

class PreviewEqualsConvert : public veradiroz::testing::TempFolderTest {};

TEST_F(PreviewEqualsConvert, ForEveryOptionInUtf8AndWindows1252) {
    const std::string body =
        "(c) 2001\r\nGr\xE4\xDF"
        "e<!-- \xE4 -->\xF6\n<script>var s = \"\xFC(c)\";</script>\r\xDC"
        "ber\r\n<style>p{content:\"\xC4\"}</style>"
        "<p>letzte Zeile \xE4";
    const auto utf8 = [](const std::string& cp1252) {
        std::string out;
        for (const unsigned char c : cp1252) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* file = "page.html";
    } pages[] = {
        {"windows-1252", body},
        {"windows-1252 with 0x1A", body + "\x1A\xE4\r\n"},
        {"utf-8", "<meta charset=\"utf-8\">\r\n" + utf8(body) + "\r\n"},
        {"utf-8 with a mark", "\xEF\xBB\xBF" + utf8(body)},
        {"empty", ""},
        // Read as XML by its name: numeric references, CDATA left alone.
        {"xhtml", "<svg><![CDATA[\xC3\xA4]]></svg><p title=\"(c)\">\xC3\xA4 (c)</p>", "page.xhtml"},
    };
    const auto& defaults = veradiroz::DefaultEntries();
    const Options options[] = {
        {"defaults", {"--defaults"}, defaults, WalkOptions{}, EncodingChoice::Automatic},
        {"include comments",
         {"--defaults", "--include-comments"},
         defaults,
         WalkOptions{false, true, LineEnds::Keep},
         EncodingChoice::Automatic},
        {"include scripts",
         {"--defaults", "--include-scripts"},
         defaults,
         WalkOptions{true, false, LineEnds::Keep},
         EncodingChoice::Automatic},
        {"crlf",
         {"--defaults", "--line-ends", "crlf"},
         defaults,
         WalkOptions{true, true, LineEnds::CrLf},
         EncodingChoice::Automatic},
        {"classic",
         {"--defaults", "--include-scripts", "--line-ends", "crlf", "--encoding", "windows-1252"},
         defaults,
         WalkOptions{true, false, LineEnds::CrLf},
         EncodingChoice::Windows1252},
        {"utf-8 forced", {"--defaults", "--encoding", "utf-8"}, defaults, WalkOptions{}, EncodingChoice::Utf8},
        {"iso-8859-15 forced",
         {"--defaults", "--encoding", "iso-8859-15"},
         defaults,
         WalkOptions{},
         EncodingChoice::Iso8859_15},
        {"all named",
         {"--all-named"},
         veradiroz::EntriesOf(veradiroz::EntrySet::AllNamed),
         WalkOptions{},
         EncodingChoice::Automatic},
        {"all numeric",
         {"--all-numeric"},
         veradiroz::EntriesOf(veradiroz::EntrySet::AllNumeric),
         WalkOptions{},
         EncodingChoice::Automatic},
        {"own entries that rescan",
         {"--entry", "e-->ee", "--entry", "\xC3\xA4-->ae", "--entry", "(c)-->"},
         {"e-->ee", "\xC3\xA4-->ae", "(c)-->"},
         WalkOptions{},
         EncodingChoice::Automatic},
        {"no entries", {}, {}, WalkOptions{}, EncodingChoice::Automatic},
        {"include attributes",
         {"--defaults", "--include-attributes"},
         defaults,
         WalkOptions{true, true, LineEnds::Keep, false},
         EncodingChoice::Automatic},
    };
    for (const auto& page : pages) {
        for (const Options& o : options) {
            const std::string path = Write(page.file, page.bytes);
            std::vector<std::string> args{"convert"};
            args.insert(args.end(), o.args.begin(), o.args.end());
            args.push_back(path);
            const int status = RunCli(args);
            const veradiroz::MatchRules rules(o.entries, o.walk, o.encoding);
            std::optional<veradiroz::ConvertedText> converted;
            try {
                converted = veradiroz::ConvertInMemory(page.bytes, rules, {}, veradiroz::ReadAsXmlByName(path));
            } catch (const veradiroz::FileError&) {
                // Refused in memory as on disk, and the file is untouched.
                EXPECT_EQ(status, 1) << page.name << ", " << o.name;
                EXPECT_EQ(Read(path), page.bytes) << page.name << ", " << o.name;
                continue;
            }
            ASSERT_EQ(status, 0) << page.name << ", " << o.name;
            ASSERT_TRUE(converted);
            EXPECT_EQ(converted->text, Read(path)) << page.name << ", " << o.name;
        }
    }
}

}  // namespace
