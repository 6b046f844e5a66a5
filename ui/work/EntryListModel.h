// An entry list for list views. The current list changes only through this
// model, so the entries shown are always the entries that count.
#pragma once

#include <QAbstractListModel>

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "veradiroz/entries.h"
#include "veradiroz/matching.h"

namespace veradiroz::ui {

class EntryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit EntryListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    [[nodiscard]] const EntryList& List() const { return list_; }

    // Whether the entry at row can never replace anything: an earlier one
    // with the same search text always replaces first. Such a row is drawn
    // greyed, with "wird nie angewandt" as its tool tip.
    [[nodiscard]] bool Shadowed(std::size_t row) const;
    // Which entries are shadowed depends on how attribute values are
    // treated: the session tells its options here.
    void SetWalkOptions(const WalkOptions& options);

    // The operations of EntryList. Appending tells views of the new rows
    // only, so that their selection stays; anything else resets them.
    void AddSelected(std::span<const ReplacementEntry> source, std::span<const std::size_t> rows);
    void AddAll(std::span<const ReplacementEntry> source);
    void DeleteSelected(std::span<const std::size_t> rows);
    void Clear();
    [[nodiscard]] AddResult AddOwn(std::string_view from, std::string_view to);
    // The whole list at once, as settings bring it back.
    void Replace(const std::vector<ReplacementEntry>& entries);

private:
    void Change(const std::function<void(EntryList&)>& change);
    void FindShadowed();

    EntryList list_;
    WalkOptions options_;
    std::vector<bool> shadowed_;
};

// How a list shows an entry: as it stands, except that characters that
// draw nothing in the search text (a space, a no-break space, a control or
// format character) are shown as visible signs, so that " -->&nbsp;" does
// not look empty.
[[nodiscard]] QString ShownEntry(const ReplacementEntry& entry);

// A fixed list of entries (a ready set) for a list view.
class EntrySetModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit EntrySetModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    [[nodiscard]] std::span<const ReplacementEntry> Entries() const { return *entries_; }
    void SetEntries(const std::vector<ReplacementEntry>& entries);

private:
    const std::vector<ReplacementEntry>* entries_;
};

}  // namespace veradiroz::ui
