/*
 * Shows the file list as a table of name, count and encoding, and turns changes to the list into
 * the notifications Qt views expect. Text, tool tip and sort value of a cell are all worked out
 * from the same row when a view asks, so nothing is cached here. Appending and removing wrap the
 * list operation in the matching begin and end calls, while new counts alter existing rows and are
 * announced as changed cells.
 */
#include "work/FileListModel.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace veradiroz::ui {

namespace {

int ToInt(std::size_t n) { return static_cast<int>(n); }

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ToInt(list_.Size()); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= ToInt(list_.Size())) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        // Numbers line up by their last digit.
        return index.column() == CountColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != SortRole) {
        return {};  // asked for every cell at every repaint
    }
    const FileRow& row = list_.Rows()[static_cast<std::size_t>(index.row())];
    // Names are held as file system bytes and need decoding. An empty shownName means that the
    // file name itself is shown; sorting uses the same text as display.
    const auto shown = [&row] {
        return QFile::decodeName(row.shownName.empty() ? row.fileName.c_str() : row.shownName.c_str());
    };
    if (role == Qt::ToolTipRole) {
        // The whole path; a failed row's reason, which a refused file's
        // encoding cell gives too.
        if (index.column() == NameColumn) {
            return QFile::decodeName(row.fileName.c_str());
        }
        // A failed row explains itself on its count cell. Its encoding cell does so only if
        // counted.encoding is set, and otherwise goes on to the encoding text below.
        if (row.counted.error &&
            (index.column() == CountColumn || (index.column() == EncodingColumn && row.counted.encoding))) {
            return QString::fromUtf8(row.counted.error->what());
        }
        // The column is narrow for "Windows-1252 – Datei ist UTF-8".
        if (index.column() == EncodingColumn) {
            const QString text = QString::fromStdString(EncodingText(row));
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        return {};
    }
    if (role == SortRole) {
        switch (index.column()) {
        case NameColumn:
            return shown();
        case CountColumn:
            // A number is returned, not the text shown, since as text "12" would sort before "9".
            // Ascending order is -1 for rows not counted, then 0, 12 and so on, then failed rows
            // at the maximum.
            if (row.counted.count) {
                return static_cast<qlonglong>(*row.counted.count);
            }
            return row.counted.error ? std::numeric_limits<qlonglong>::max() : qlonglong{-1};
        default:
            return QString::fromStdString(EncodingText(row));
        }
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
    case NameColumn:
        return shown();
    case CountColumn:
        return QString::fromStdString(CountText(row));
    default:
        return QString::fromStdString(EncodingText(row));
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == CountColumn) {
        if (role == Qt::ToolTipRole) {
            return QStringLiteral("Stellen, die „Start !“ in der Datei ersetzt");
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    // Row headers and other roles are left to the base class, which numbers the rows from 1.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case NameColumn:
        return QStringLiteral("Dateiname");
    case CountColumn:
        return QStringLiteral("Ersetzen");
    default:
        return QStringLiteral("Kodierung");
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void FileListModel::Append(const std::string& path, const CountOutcome& counted, const std::string& shownName) {
    const int row = ToInt(list_.Size());
    beginInsertRows(QModelIndex(), row, row);
    list_.Append(path, counted, shownName);
    endInsertRows();
}

void FileListModel::Append(std::vector<FileRow> rows) {
    // An empty batch would announce a range that ends before it starts, which beginInsertRows()
    // does not allow.
    if (rows.empty()) {
        return;
    }
    const int first = ToInt(list_.Size());
    // Both ends are inclusive: 5 rows added to 10 are announced as 10 to 14.
    beginInsertRows(QModelIndex(), first, first + ToInt(rows.size()) - 1);
    for (FileRow& row : rows) {
        list_.Append(std::move(row));
    }
    endInsertRows();
}

void FileListModel::SetCounted(std::size_t row, const CountOutcome& counted) {
    SetCounted(row, std::span<const CountOutcome>(&counted, 1));
}

void FileListModel::SetCounted(std::size_t first, std::span<const CountOutcome> counted) {
    // The check on first must precede the subtraction below, which is unsigned and would wrap.
    // With 5 rows, first 3 and 4 outcomes, n is 2 and rows 3 and 4 are set.
    if (first >= list_.Size() || counted.empty()) {
        return;
    }
    const std::size_t n = std::min(counted.size(), list_.Size() - first);
    for (std::size_t i = 0; i < n; ++i) {
        list_.SetCounted(first + i, counted[i]);
    }
    // A new outcome leaves the name alone, so only the cells from count to encoding are announced.
    emit dataChanged(index(ToInt(first), CountColumn), index(ToInt(first + n - 1), EncodingColumn));
}

void FileListModel::RemoveRows(std::span<const std::size_t> rows) {
    std::vector<std::size_t> sorted(rows.begin(), rows.end());
    std::sort(sorted.begin(), sorted.end());
    // A number given twice would break the run search below and remove a second, unrelated row.
    // Both this and the range cut after it need the sorted order.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), list_.Size()), sorted.end());
    // From the bottom up, one run of neighbouring rows at a time, so that
    // the rows still to remove keep their numbers.
    while (!sorted.empty()) {
        // Each pass takes the highest run left: for rows 1, 2, 3 and 6 it removes 6 first, then 1
        // to 3 in one step.
        std::size_t first = sorted.back();
        sorted.pop_back();
        const std::size_t last = first;
        while (!sorted.empty() && sorted.back() + 1 == first) {
            first = sorted.back();
            sorted.pop_back();
        }
        // Qt wants the first and last row, the list wants the first row and a number of rows,
        // hence the + 1 below.
        beginRemoveRows(QModelIndex(), ToInt(first), ToInt(last));
        list_.Remove(first, last - first + 1);
        endRemoveRows();
    }
}

}  // namespace veradiroz::ui
