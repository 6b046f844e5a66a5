// The grid on the page "Dateien" that shows the file list: whole rows, a
// contiguous range selected, nothing editable, nothing resizable.
#pragma once

#include <QTableView>

#include <cstddef>
#include <optional>
#include <vector>

namespace veradiroz::ui {

class FileListModel;

class TFilesListGrid : public QTableView {
    Q_OBJECT
public:
    explicit TFilesListGrid(QWidget* parent = nullptr);

    void SetFileList(FileListModel* model);

    // The row of the current cell, from 0; 0 when there is none.
    [[nodiscard]] std::size_t CurrentRow() const;
    // The file of the current row; empty when the list is empty.
    [[nodiscard]] QString CurrentFile() const;
    // The selected rows, top to bottom; the current row when none is selected.
    [[nodiscard]] std::vector<std::size_t> SelectedRows() const;

    // Makes a row current and the whole selection; nothing when out of range.
    void SelectOnlyRow(std::size_t row);

protected:
    // The file name column takes whatever width the other columns leave.
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitNameColumn();

    FileListModel* files_ = nullptr;
};

}  // namespace veradiroz::ui
