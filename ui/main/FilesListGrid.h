// The grid on the page "Dateien" that shows the file list: whole rows, a
// contiguous range selected, nothing editable; the columns can be widened
// and sorted by a click on their header.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTableView>

#include <cstddef>
#include <vector>

class QSortFilterProxyModel;

namespace veradiroz::ui {

class FileListModel;

class TFilesListGrid : public QTableView {
    Q_OBJECT
public:
    explicit TFilesListGrid(QWidget* parent = nullptr);

    void SetFileList(FileListModel* model);

    // The row of the current cell as shown, from 0; 0 when there is none.
    [[nodiscard]] std::size_t CurrentRow() const;
    // The file of the current row; empty when the list is empty.
    [[nodiscard]] QString CurrentFile() const;
    // Every file, in the order the grid shows them.
    [[nodiscard]] QStringList ShownFiles() const;
    // The selected rows of the file list (not as shown, as listed), in
    // list order; the current row when none is selected.
    [[nodiscard]] std::vector<std::size_t> SelectedRows() const;

    // Makes a row as shown current and the whole selection; nothing when
    // out of range.
    void SelectOnlyRow(std::size_t row);

    // The column widths and sorting, to keep between runs; an empty or
    // unreadable state gives the first-start columns.
    [[nodiscard]] QByteArray SaveColumns() const;
    void RestoreColumns(const QByteArray& state);

    // What the empty grid says in its middle.
    static QString EmptyHint();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] std::size_t ListRow(const QModelIndex& shown) const;
    void SetFirstColumns();

    FileListModel* files_ = nullptr;
    QSortFilterProxyModel* sorted_;
};

}  // namespace veradiroz::ui
