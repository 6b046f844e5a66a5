// veradiroz-cli: the engine for scripts. Its interface is a contract:
//
//   veradiroz-cli count    [OPTIONS] FILE...   COUNT, a TAB, FILE: one line per FILE, in order
//                                               (a FILE holding a control character in shell quoting)
//   veradiroz-cli matches  [OPTIONS] FILE      the viewer's matches, OFFSET=LENGTH a line
//   veradiroz-cli convert  [OPTIONS] FILE...   converts in place, in order, each file once; silent
//                                              on success but for a line on stderr per FILE passed
//                                              over as a file named before
//   veradiroz-cli encoding [OPTIONS] FILE...   DECISION, a TAB, FILE: one line per FILE, in order;
//                                              utf-8, utf-8-bom, windows-1252, iso-8859-15 or
//                                              unsupported:LABEL; with --details, DETAILS and
//                                              a TAB before FILE (DecisionDetails, or "-")
//   veradiroz-cli check    [OPTIONS] FILE...   PLACES, a TAB, FILE for each FILE convert would
//                                              change (the replacements it would make, where
//                                              count counts every entry matching at a
//                                              position); status 1 when there is one;
//                                              --format=lines: FILE:LINE:COLUMN: MESSAGE a
//                                              place, --format=json: one JSON object
//   veradiroz-cli --version                    "veradiroz-cli VERSION"
//   OPTIONS, anywhere after the command word, "--" ends them:
//     --defaults  --entry FROM-->TO  --include-comments  --include-scripts
//     --include-attributes  --literal-entries  --backup SUFFIX  --details  -h, --help
//     -V, --version
//     --keep-going   (count, convert, encoding, check: every file it can; one stderr line
//                     per failure, exit 1 if any)
//     --format counts|lines|json   (check)
//     -r, --recursive   (count, convert, encoding, check) a FOLDER is searched as the window's
//                       "Ordner hinzufügen..." searches it; without it a FOLDER is a file error
//     --encoding auto|windows-1252|iso-8859-15|utf-8   (auto: decided per file)
//   Help, then the version, win over any mistake elsewhere on the line. Entries are UTF-8 and
//   matched in each file's encoding.
//
// An empty FILE is a usage error. An --entry that an earlier entry with the
// same search text always forestalls gets one line on stderr. The options
// are listed once, in options.h.
//
// Exit status: 0 success, 1 file error ("veradiroz-cli: FILE: " and its
// message as the error box shows it, on stderr; any other failure such as
// a lack of memory the same way without FILE), 2 usage error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace veradiroz::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitUsage = 2;
// check: convert would change a file.
inline constexpr int kExitWouldChange = 1;

// args are the arguments after the program name.
[[nodiscard]] int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace veradiroz::cli
