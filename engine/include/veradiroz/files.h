// The file operations behind the window's buttons and the command line.
//
// Every failure raises FileError; every descriptor and temporary file an
// operation opens is released on every path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "veradiroz/encoding.h"
#include "veradiroz/matching.h"

namespace veradiroz {

// The viewer's line for a path under which no file exists.
inline constexpr std::string_view kViewerMissingFileLine = "FEHLER: \"Datei kann nicht geöffnet werden.\"";

// True when a file exists at path; a folder is no file.
[[nodiscard]] bool FileExists(const std::string& path);

// Every operation on a file's text below decides the file's encoding as
// rules.Encoding() asks (see encoding.h) and matches the entries in it. A
// refused file raises FileError(kEncodingRefusedCode) with a message naming
// the encoding, „Kodierung nicht unterstützt: koi8-r“, and nothing is
// written. A UTF-8 byte-order mark stays untouched and is never matched.

// The decision for the file at path; FileError when it cannot be read.
[[nodiscard]] EncodingDecision FileEncoding(const std::string& path, EncodingChoice choice);

// 0 for an empty path and for a path under which no file exists, without
// reading anything. A path that exists but is no regular file (a FIFO, a
// device) raises FileError(5) at once rather than reading without end.
[[nodiscard]] std::uint64_t CountMatches(const std::string& path, const MatchRules& rules);

// Converts one file in place, safely: the converted text goes to a new
// temporary file in the target's own folder (created exclusively, mode
// 0600), which gets the original's permission bits (and owner and group
// where allowed), is flushed to disk and renamed over the original; the
// folder is flushed too. The original is never removed first: on any
// failure the temporary file is removed, the original stays as it was, and
// FileError is raised. A symbolic link is converted through and stays a
// link; of a hard-linked file only the given name gets the new text. A file
// the user may not write is refused with error 5. A file that another
// program writes to, replaces or deletes during the conversion keeps that
// program's change: FileError 5 (2 when it was deleted) is raised instead of
// renaming over it.
void ConvertFile(const std::string& path, const MatchRules& rules);

// Converts the files in order, passing over empty paths. The first error
// stops the run: files before it stay converted, the file at fault is as it was.
void ConvertFiles(std::span<const std::string> paths, const MatchRules& rules);

// The whole file for the viewer, or nothing when no file exists at path.
[[nodiscard]] std::optional<std::string> ReadFileForView(const std::string& path);

// Streams the viewer's matches of a file, as offsets into its viewer's text
// (MakeViewText of the whole file, a byte-order mark included). False when
// no file exists at path.
[[nodiscard]] bool ForEachViewMatchInFile(const std::string& path, const MatchRules& rules,
                                          const std::function<void(const ViewMatch&)>& onMatch);

}  // namespace veradiroz
