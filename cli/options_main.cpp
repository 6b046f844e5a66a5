// veradiroz-cli-options man: the manual page's list of options (scdoc).
// veradiroz-cli-options table: one line per option, fields split by TABs:
//   SHORT LONG VALUE VALUES COMMANDS
// with "-" for an empty field, VALUE "yes" or "no", VALUES and COMMANDS
// words split by spaces.
#include <iostream>
#include <string>
#include <string_view>

#include "options.h"

namespace {

std::string_view OrDash(std::string_view text) { return text.empty() ? "-" : text; }

}  // namespace

int main(int argc, char** argv) {
    using namespace veradiroz::cli;
    const std::string_view what = argc == 2 ? argv[1] : "";
    if (what == "man") {
        std::cout << ManualOptions();
    } else if (what == "table") {
        for (const OptionInfo& option : Options()) {
            std::string commands;
            for (std::size_t i = 0; i < CommandWords().size(); ++i) {
                if ((option.commands & (1U << i)) != 0) {
                    commands.append(commands.empty() ? "" : " ").append(CommandWords()[i]);
                }
            }
            std::cout << OrDash(option.shortName) << '\t' << option.longName << '\t'
                      << (option.takesValue ? "yes" : "no") << '\t' << OrDash(option.values) << '\t' << commands
                      << '\n';
        }
    } else {
        std::cerr << "Aufruf: veradiroz-cli-options man|table\n";
        return 2;
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
