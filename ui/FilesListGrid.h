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

    // Adds and counts the files; the current row stays and is then the
    // whole selection.
    void AddFiles(const QStringList& paths, const MatchRules& rules);
    // Removes the selected rows; the current row (or the new last row) is
    // then the whole selection.
    void RemoveSelection();
    void RecountAll(const MatchRules& rules);

    // Makes a row current and the whole selection.
    void SelectOnlyRow(std::size_t row);

private:
    // Changes the list, then shows the result with row `current` as the
    // whole selection, also when the change stops half-way with an error.
    void Change(const std::function<std::size_t(FileList&)>& change);

    FileListModel* model_;
};

}  // namespace veradiroz::ui
