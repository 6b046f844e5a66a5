// The options of veradiroz-cli, written once. The parser checks each
// option's commands against it, --help is made of its texts, the manual
// page's list of options is made of its documentation at build time, and a
// test checks the bash completion against it (veradiroz-cli-options prints
// it for the build and the tests).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace veradiroz::cli {

// The commands, in the order the messages name them.
enum CommandBit : unsigned {
    kCount = 1U << 0U,
    kMatches = 1U << 1U,
    kConvert = 1U << 2U,
    kEncoding = 1U << 3U,
    kCheck = 1U << 4U,
    kToUtf8 = 1U << 5U,
};
// The commands of the entities' job, whose options (the entries and where
// they apply) mean nothing to the move to UTF-8.
inline constexpr unsigned kEveryCommand = kCount | kMatches | kConvert | kEncoding | kCheck;
inline constexpr unsigned kAllCommands = kEveryCommand | kToUtf8;

struct OptionInfo {
    std::string_view shortName;  // "-r", or empty
    std::string_view longName;   // "--recursive"
    // Whether a value follows (as the next argument or after "=").
    bool takesValue = false;
    // The words a value may be, as the completion offers them; empty for
    // free text (an entry, a suffix).
    std::string_view values;
    unsigned commands = kEveryCommand;
    // Its lines in --help, each ending in a line end.
    std::string_view help;
    // Its item in the manual page's list of options, in scdoc.
    std::string_view manual;
};

[[nodiscard]] std::span<const OptionInfo> Options();

// The option named by arg ("-r", "--entry", "--entry=x"), or null.
[[nodiscard]] const OptionInfo* FindOption(std::string_view arg);

// The commands' words, in CommandBit order.
[[nodiscard]] std::span<const std::string_view> CommandWords();

// What --help prints.
[[nodiscard]] std::string HelpText();

// The body of the manual page's section on options.
[[nodiscard]] std::string ManualOptions();

}  // namespace veradiroz::cli
