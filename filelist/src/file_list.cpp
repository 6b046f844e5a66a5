#include "veradiroz/file_list.h"

#include <algorithm>
#include <utility>

#include "veradiroz/files.h"

namespace veradiroz {

std::string CountText(const FileRow& row) { return row.count ? std::to_string(*row.count) : std::string(); }

FileList::FileList() : rows_(1) {}

void FileList::AddFiles(std::span<const std::string> paths, const MatchRules& rules) {
    for (const std::string& path : paths) {
        if (path.empty()) {
            continue;
        }
        if (!rows_.front().fileName.empty()) {
            rows_.emplace_back();
        }
        FileRow& row = rows_.back();
        row.fileName = path;
        row.count.reset();
        // The row stays written when counting throws: the list shows what
        // was added even though its count is missing.
        row.count = CountMatches(path, rules);
    }
}

std::size_t FileList::RemoveRows(std::size_t top, std::size_t bottom, std::size_t current) {
    if (top > bottom) {
        std::swap(top, bottom);
    }
    bottom = std::min(bottom, rows_.size() - 1);
    if (top <= bottom) {
        // Deleting at top again and again takes out exactly top..bottom.
        for (std::size_t n = bottom - top + 1; n > 0; --n) {
            if (rows_.size() == 1) {
                rows_.front() = FileRow{};
                break;
            }
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(top));
        }
    }
    return std::min(current, rows_.size() - 1);
}

void FileList::RecountAll(const MatchRules& rules) {
    for (FileRow& row : rows_) {
        if (!row.fileName.empty()) {
            row.count = CountMatches(row.fileName, rules);
        }
    }
}

std::string FileList::FileName(std::size_t row) const {
    return row < rows_.size() ? rows_[row].fileName : std::string();
}

std::vector<std::string> FileList::FileNames() const {
    std::vector<std::string> names;
    names.reserve(rows_.size());
    for (const FileRow& row : rows_) {
        names.push_back(row.fileName);
    }
    return names;
}

}  // namespace veradiroz
