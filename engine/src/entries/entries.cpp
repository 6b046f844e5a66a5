/*
 * Splits entries into search text and replacement, and keeps an editable list of entries as whole
 * strings. The adding methods compare complete entries through Contains, so an exact repeat is
 * passed over, while two entries with one search text and different replacements can stand side by
 * side. New entries go to the end of the list.
 */
#include "veradiroz/entries.h"

#include <algorithm>

namespace veradiroz {

SplitResult SplitEntry(std::string_view entry) {
    // The first arrow divides the entry and later ones belong to the replacement: "a-->b-->c"
    // gives "a" and "b-->c". Without an arrow the replacement is empty.
    const auto arrow = entry.find(kEntryArrow);
    if (arrow == std::string_view::npos) {
        return {std::string(entry), {}};
    }
    return {std::string(entry.substr(0, arrow)), std::string(entry.substr(arrow + kEntryArrow.size()))};
}

const std::vector<ReplacementEntry>& DefaultEntries() {
    static const std::vector<ReplacementEntry> defaults = {
        "ä-->&auml;",  "Ä-->&Auml;", "ö-->&ouml;", "Ö-->&Ouml;",
        "ß-->&szlig;", "ü-->&uuml;", "Ü-->&Uuml;", "(c)-->&copy;",
    };
    return defaults;
}

// Takes the entries as given; repeats among them stay.
EntryList::EntryList(std::vector<ReplacementEntry> entries) : entries_(std::move(entries)) {}

bool EntryList::Contains(std::string_view entry) const {
    return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

void EntryList::AddSelected(std::span<const ReplacementEntry> source, std::span<const std::size_t> selectedRows) {
    // Walking the source, not the selection, adds rows in source order however they were selected,
    // and ignores row numbers past its end.
    for (std::size_t row = 0; row < source.size(); ++row) {
        const bool selected = std::find(selectedRows.begin(), selectedRows.end(), row) != selectedRows.end();
        if (selected && !Contains(source[row])) {
            entries_.push_back(source[row]);
        }
    }
}

void EntryList::AddAll(std::span<const ReplacementEntry> source) {
    for (const auto& entry : source) {
        if (!Contains(entry)) {
            entries_.push_back(entry);
        }
    }
}

void EntryList::DeleteSelected(std::span<const std::size_t> selectedRows) {
    // From the last row to the first, so that erasing does not shift rows
    // still to be visited.
    for (std::size_t row = entries_.size(); row-- > 0;) {
        if (std::find(selectedRows.begin(), selectedRows.end(), row) != selectedRows.end()) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(row));
        }
    }
}

AddResult EntryList::AddOwn(std::string_view from, std::string_view to) {
    if (from.empty() || to.empty()) {
        return AddResult::Ignored;
    }
    std::string entry;
    entry.reserve(from.size() + kEntryArrow.size() + to.size());
    entry.append(from).append(kEntryArrow).append(to);
    return Append(entry);
}

// Unlike AddOwn, accepts an empty text or one without an arrow.
AddResult EntryList::Append(std::string_view entry) {
    if (Contains(entry)) {
        return AddResult::Duplicate;
    }
    entries_.emplace_back(entry);
    return AddResult::Added;
}

}  // namespace veradiroz
