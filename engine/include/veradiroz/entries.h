// Replacement entries and the current list.
//
//   EntryList list(DefaultEntries());
//   if (list.AddOwn("ł", "&#322;") == AddResult::Duplicate) { ... warn ... }
//   const SplitResult parts = SplitEntry(list.Entries().back());   // "ł" and "&#322;"
//
// An entry is one string "SEARCH-->REPLACEMENT" of Unicode text in UTF-8;
// it is stored and shown whole, and encoded for each file in that file's
// encoding only when matched (matching.h). SplitEntry cuts it at the first
// "-->", so "a-->b-->c" searches "a" and inserts "b-->c". Either side may be
// empty.
//
// EntryList is the ordered current list. Its order is the order in which
// entries are tried at one position. Entries are unique as whole strings
// (byte for byte, case-sensitive); two entries with one search text and
// different replacements may both be present. Selections are passed in as
// row indices: the list view owns them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veradiroz {

// One entry, UTF-8.
using ReplacementEntry = std::string;

inline constexpr std::string_view kEntryArrow = "-->";

struct SplitResult {
    std::string search;
    std::string replacement;
};

// Cuts at the first "-->". An entry without it is all search text.
[[nodiscard]] SplitResult SplitEntry(std::string_view entry);

// The eight fixed defaults in their order: the umlauts, the sharp s and "(c)".
[[nodiscard]] const std::vector<ReplacementEntry>& DefaultEntries();

enum class AddResult {
    Added,
    Ignored,    // from or to text was empty: nothing added, nothing to say
    Duplicate,  // the entry is already in the list: the caller warns
};

class EntryList {
public:
    EntryList() = default;
    explicit EntryList(std::vector<ReplacementEntry> entries);

    [[nodiscard]] const std::vector<ReplacementEntry>& Entries() const { return entries_; }
    [[nodiscard]] std::size_t Size() const { return entries_.size(); }
    [[nodiscard]] bool Contains(std::string_view entry) const;

    // Appends the selected entries of a ready set (rows of source) that are
    // not yet in the list, in the set's order whatever order the rows come in.
    void AddSelected(std::span<const ReplacementEntry> source, std::span<const std::size_t> selectedRows);
    // Appends every entry of source not yet in the list; present ones keep
    // their place.
    void AddAll(std::span<const ReplacementEntry> source);
    void AddSelectedDefaults(std::span<const std::size_t> selectedDefaultRows) {
        AddSelected(DefaultEntries(), selectedDefaultRows);
    }
    void AddAllDefaults() { AddAll(DefaultEntries()); }
    // Removes the entries at the given rows; rows out of range are ignored.
    void DeleteSelected(std::span<const std::size_t> selectedRows);
    void Clear() { entries_.clear(); }
    // Builds from + "-->" + to exactly as given (no trimming).
    [[nodiscard]] AddResult AddOwn(std::string_view from, std::string_view to);
    // Appends a whole entry text unless it is present.
    [[nodiscard]] AddResult Append(std::string_view entry);

private:
    std::vector<ReplacementEntry> entries_;
};

}  // namespace veradiroz
