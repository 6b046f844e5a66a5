// The walks over a whole file in the file's own encoding, for files.cpp.
//
// Each decides the file's encoding as the rules ask (encoding.h), raises
// EncodingRefused (a FileError) for a refused file, and walks the text in
// its encoding. A UTF-8 byte-order mark is passed through untouched and
// never matched.
#pragma once

#include <cstdint>
#include <functional>

#include "veradiroz/encoding.h"
#include "veradiroz/matching.h"

namespace veradiroz::files {

// All read the regular file open at fd from its start, setting the
// descriptor's position there first. readAsXml: browsers read the file as
// XML, as ReadAsXmlByName tells by its name.

[[nodiscard]] EncodingDecision DecideFileEncoding(int fd, EncodingChoice choice, bool readAsXml = false,
                                                  bool textOnly = false);

// Raises the file error for a refused decision; gives a supported one back.
const EncodingDecision& Readable(const EncodingDecision& decision);

// Reads the file once as a rule: the walk starts from the encoding the first
// block shows and checks it on the way; only when the rest of the file
// decides otherwise is the file walked again.
[[nodiscard]] std::uint64_t CountInFile(int fd, const MatchRules& rules, EncodingDecision* decided = nullptr,
                                        bool readAsXml = false);

// Converts the file read once as a rule, like CountInFile; when the rest of
// the file decides otherwise, restart drops what sink was given and the file
// is converted again, as it is for the declaration ConvertDecidedFile
// writes. Gives the decision, and in replaced (when given) the
// replacements made in the text that stands.
// With onFirstWrite, as ConvertDecidedFile has it.
EncodingDecision ConvertInFile(int fd, ByteSink& sink, const std::function<void()>& restart, const MatchRules& rules,
                               const std::function<void(std::uint64_t)>& onFirstWrite = nullptr, bool readAsXml = false,
                               std::uint64_t* replaced = nullptr);

// The replacements a conversion of the file would make, with nothing
// written: what a result line reports, where CountInFile counts every entry
// that matches at a position.
[[nodiscard]] std::uint64_t PlacesInFile(int fd, const MatchRules& rules, EncodingDecision* decided = nullptr,
                                         bool readAsXml = false);

// For a file already decided (and supported).
[[nodiscard]] std::uint64_t CountInDecidedFile(int fd, const MatchRules& rules, const EncodingDecision& decision);
// With onFirstWrite, as ConvertStream has it; n counts from the file's
// first byte, a UTF-8 mark included. Gives the number of replacements made.
// A page that reads as UTF-8 by its bytes alone (ReadsAsUtf8ByItsBytesAlone)
// and would be left without a byte beyond ASCII is converted again with
// <meta charset="utf-8"> at the start of its head, after restart (when
// given), which drops what sink was given.
std::uint64_t ConvertDecidedFile(int fd, ByteSink& sink, const MatchRules& rules, const EncodingDecision& decision,
                                 const std::function<void(std::uint64_t)>& onFirstWrite = nullptr,
                                 const std::function<void()>& restart = nullptr);

// Offsets into the viewer's text of the whole file, mark included.
void ViewMatchesInFile(int fd, const MatchRules& rules, const std::function<void(const ViewMatch&)>& onMatch,
                       bool readAsXml = false);

}  // namespace veradiroz::files
