// The file list as a table for views: the file, its count and its encoding.
// Rows come and go only through this model, so that every view is told
// before it could show a row that is no longer there.
#pragma once

#include <QAbstractTableModel>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "veradiroz/file_list.h"

namespace veradiroz::ui {

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, CountColumn, EncodingColumn, ColumnCount };
    // What the columns sort by: the name as shown, the count as a number
    // (rows not counted first, failed rows last), the encoding's text.
    static constexpr int SortRole = Qt::UserRole;

    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    [[nodiscard]] const FileList& List() const { return list_; }

    void Append(const std::string& path, const CountOutcome& counted, const std::string& shownName = {});
    // Rows at the end, the views told once for them all.
    void Append(std::vector<FileRow> rows);
    // A row's new count, or the error that kept it from being counted.
    void SetCounted(std::size_t row, const CountOutcome& counted);
    // The counts of the rows from first on, one change for them all; those
    // past the end are dropped.
    void SetCounted(std::size_t first, std::span<const CountOutcome> counted);
    // Removes the given rows, in any order; rows out of range are ignored.
    void RemoveRows(std::span<const std::size_t> rows);

private:
    FileList list_;
};

}  // namespace veradiroz::ui
