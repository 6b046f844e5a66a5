// Which files a choice of files and folders adds to the list.
//
// A chosen file is taken as it is, whatever its name. A chosen folder is
// searched through: every entry below it whose name ends in .htm, .html,
// .shtml or .xhtml (in any letter case) and that is no folder, sorted by
// path (byte order). Hidden entries (a name starting with ".", such as
// .git) are passed over, as the open dialog does.
//
// Links are followed while they lead to a place below the chosen folder
// (judged by where they lead, not by their text); a link whose file or
// folder lies outside it is passed over and named in passedOver, so that a
// link to "../other" or "/" never brings other people's files into a run.
// Links::FollowAll follows those too, but never to a folder that holds the
// chosen one (that would search it again from above, or the whole machine
// for a link to "/"). A folder already searched is never searched again, so
// a link back up the tree ends there. Folders are opened one relative to
// the one above, so depth beyond PATH_MAX is searched like any other.
//
// A file is the same file when device and inode agree: two names of one file
// (a link, a hard link, a bind mount) make one row. Paths that name nothing
// are told apart by their text.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/file_error.h"

namespace veradiroz {

// A path passed over on purpose, with the German message saying why.
struct FileFailure {
    std::string path;
    std::string message;
    friend bool operator==(const FileFailure&, const FileFailure&) = default;
};

// True for the names a folder search takes: .htm, .html, .shtml, .xhtml in
// any letter case.
[[nodiscard]] bool IsHtmlFileName(std::string_view name);

struct AddPlan {
    std::vector<std::string> files;  // to add, in order
    // For each file, how a list shows it: from the name of the chosen folder
    // it was found in on ("site/sub/a.html"); empty for a file chosen itself.
    std::vector<std::string> shown;
    std::size_t skipped = 0;          // already listed, or chosen twice
    std::vector<FileError> failures;  // folders that could not be read, each naming its path
    // Links not followed, with the reason: they lead out of the chosen
    // folder, or to a folder around it.
    std::vector<FileFailure> passedOver;
    bool stopped = false;  // keepGoing said no; files is then empty
};

enum class Links {
    StayInside,  // follow a link only to a place below the chosen folder
    FollowAll,   // follow links out of it too, but not to a folder around it
};

// The files that choosing `chosen` adds to a list that holds `listed`.
// Folders are searched in the order chosen; a folder that cannot be read is
// reported and the rest goes on. keepGoing is asked between folders; when
// it says no, nothing is planned.
[[nodiscard]] AddPlan PlanAdding(std::span<const std::string> listed, std::span<const std::string> chosen,
                                 const std::function<bool()>& keepGoing = {}, Links links = Links::StayInside);

}  // namespace veradiroz
