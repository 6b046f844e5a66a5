#include "work/EntryListModel.h"

#include <algorithm>
#include <utility>

namespace veradiroz::ui {

namespace {

QVariant EntryText(const std::vector<ReplacementEntry>& entries, const QModelIndex& index, int role) {
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= static_cast<int>(entries.size())) {
        return {};
    }
    return QString::fromStdString(entries[static_cast<std::size_t>(index.row())]);
}

const std::vector<ReplacementEntry> kNoEntries;

}  // namespace

EntryListModel::EntryListModel(QObject* parent) : QAbstractListModel(parent) {}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.Size());
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    return EntryText(list_.Entries(), index, role);
}

void EntryListModel::Change(const std::function<void(EntryList&)>& change) {
    EntryList changed = list_;
    change(changed);
    const std::vector<ReplacementEntry>& before = list_.Entries();
    const std::vector<ReplacementEntry>& after = changed.Entries();
    if (after == before) {
        return;
    }
    if (after.size() > before.size() && std::equal(before.begin(), before.end(), after.begin())) {
        beginInsertRows(QModelIndex(), static_cast<int>(before.size()), static_cast<int>(after.size()) - 1);
        list_ = std::move(changed);
        endInsertRows();
        return;
    }
    beginResetModel();
    list_ = std::move(changed);
    endResetModel();
}

void EntryListModel::AddSelected(std::span<const ReplacementEntry> source, std::span<const std::size_t> rows) {
    Change([&](EntryList& list) { list.AddSelected(source, rows); });
}

void EntryListModel::AddAll(std::span<const ReplacementEntry> source) {
    Change([&](EntryList& list) { list.AddAll(source); });
}

void EntryListModel::DeleteSelected(std::span<const std::size_t> rows) {
    Change([&](EntryList& list) { list.DeleteSelected(rows); });
}

void EntryListModel::Clear() {
    Change([](EntryList& list) { list.Clear(); });
}

AddResult EntryListModel::AddOwn(std::string_view from, std::string_view to) {
    AddResult result{};
    Change([&](EntryList& list) { result = list.AddOwn(from, to); });
    return result;
}

void EntryListModel::Replace(const std::vector<ReplacementEntry>& entries) {
    Change([&](EntryList& list) {
        list.Clear();
        for (const ReplacementEntry& entry : entries) {
            (void)list.Append(entry);
        }
    });
}

EntrySetModel::EntrySetModel(QObject* parent) : QAbstractListModel(parent), entries_(&kNoEntries) {}

int EntrySetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_->size());
}

QVariant EntrySetModel::data(const QModelIndex& index, int role) const { return EntryText(*entries_, index, role); }

void EntrySetModel::SetEntries(const std::vector<ReplacementEntry>& entries) {
    beginResetModel();
    entries_ = &entries;
    endResetModel();
}

}  // namespace veradiroz::ui
