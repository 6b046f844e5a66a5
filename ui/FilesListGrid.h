// The file list as the grid on the page "Dateien" shows it: whole rows,
// a contiguous range selected, nothing editable, nothing resizable.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "veradiroz/file_list.h"

namespace veradiroz::ui {

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    [[nodiscard]] const FileList& List() const { return list_; }
    [[nodiscard]] FileList& List() { return list_; }

    // Changes that tell the views at once.
    void Append(const std::string& path, const CountOutcome& counted);
    void SetCounted(std::size_t row, const CountOutcome& counted);

    // Tells the views what changed in the list since they were last told.
    void Publish();

private:
    FileList list_;
    int shownRows_ = 1;
};

class TFilesListGrid : public QTableView {
    Q_OBJECT
public:
    explicit TFilesListGrid(QWidget* parent = nullptr);

    [[nodiscard]] const FileList& List() const { return model_->List(); }

    // The row of the current cell, from 0.
    [[nodiscard]] std::size_t CurrentRow() const;
    // The file of the current row; empty when that row is empty.
    [[nodiscard]] QString CurrentFile() const;
    // The file names, first row to last, as the file system takes them.
    [[nodiscard]] std::vector<std::string> FileNames() const { return List().FileNames(); }

    // A counted file as the new last row; the current row stays.
    void AppendRow(const std::string& path, const CountOutcome& counted) { model_->Append(path, counted); }
    // A row's new count, or the error that kept it from being counted.
    void SetCounted(std::size_t row, const CountOutcome& counted) { model_->SetCounted(row, counted); }
    // Removes the selected rows; the current row (or the new last row) is
    // then the whole selection.
    void RemoveSelection();

    // Makes a row current and the whole selection.
    void SelectOnlyRow(std::size_t row);

protected:
    // The file name column takes whatever width the other columns leave.
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitNameColumn();

    // Changes the list, then shows the result with row `current` as the
    // whole selection, also when the change stops half-way with an error.
    void Change(const std::function<std::size_t(FileList&)>& change);

    FileListModel* model_;
};

}  // namespace veradiroz::ui
