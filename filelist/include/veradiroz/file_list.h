// The list of chosen files with their match counts.
//
// Rows are numbered from 0. There is always at least one row: an empty list
// is one row with no file name and no count, and only that lone row can lack
// a file name. A file may stand in several rows.
//
// Counting goes through CountMatches and is not caught here: a FileError
// stops the operation at the row that failed. Rows written before it keep
// their new contents; the failing row keeps its file name and whatever count
// it had before (none, for a row just added).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veradiroz/matching.h"

namespace veradiroz {

struct FileRow {
    std::string fileName;                // a path as the file system takes it
    std::optional<std::uint64_t> count;  // nothing until counted
    friend bool operator==(const FileRow&, const FileRow&) = default;
};

// The count as the list shows it: decimal digits, empty when not counted.
[[nodiscard]] std::string CountText(const FileRow& row);

class FileList {
public:
    FileList();

    [[nodiscard]] const std::vector<FileRow>& Rows() const { return rows_; }
    [[nodiscard]] std::size_t Size() const { return rows_.size(); }

    // Each path becomes a new last row and is counted at once; the lone
    // empty row takes the first path. Empty paths are passed over.
    void AddFiles(std::span<const std::string> paths, const MatchRules& rules);

    // Removes the rows from top to bottom (in either order; clamped to the
    // list). Removing the last remaining row empties it instead. Returns
    // the current row afterwards: current itself while it still exists,
    // else the new last row.
    [[nodiscard]] std::size_t RemoveRows(std::size_t top, std::size_t bottom, std::size_t current);

    // Counts every row that has a file name again, first to last.
    void RecountAll(const MatchRules& rules);

    // The file name of a row; empty for the lone empty row and out of range.
    [[nodiscard]] std::string FileName(std::size_t row) const;

    // The file names, first to last, as the conversion takes them.
    [[nodiscard]] std::vector<std::string> FileNames() const;

private:
    std::vector<FileRow> rows_;
};

}  // namespace veradiroz
