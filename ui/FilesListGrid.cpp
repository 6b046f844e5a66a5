#include "FilesListGrid.h"

#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>

#include "FileListModel.h"

namespace veradiroz::ui {

namespace {

// The file name column's narrowest width: in the window's designed size the
// encoding column takes part of what the name column had.
constexpr int kNameWidth = 120;

}  // namespace

TFilesListGrid::TFilesListGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    setTextElideMode(Qt::ElideMiddle);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setSectionsMovable(false);
    rows->setDefaultSectionSize(std::max(15, fontMetrics().height() + 4));
}

void TFilesListGrid::SetFileList(FileListModel* model) {
    files_ = model;
    setModel(model);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setDefaultSectionSize(60);
    columns->resizeSection(FileListModel::NameColumn, kNameWidth);
    // "Ersetzen" must stay readable in fonts larger than the 45 pixels allow.
    const int countWidth = columns->fontMetrics().horizontalAdvance(QStringLiteral("Ersetzen")) + 16;
    columns->resizeSection(FileListModel::CountColumn, std::max(45, countWidth));
    const int encodingWidth = std::max(columns->fontMetrics().horizontalAdvance(QStringLiteral("UTF-8 mit BOM")),
                                       columns->fontMetrics().horizontalAdvance(QStringLiteral("UTF-8 ung\u00FCltig")));
    columns->resizeSection(FileListModel::EncodingColumn, encodingWidth + 16);
    FitNameColumn();
}

std::size_t TFilesListGrid::CurrentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? static_cast<std::size_t>(current.row()) : 0;
}

QString TFilesListGrid::CurrentFile() const {
    const QModelIndex current = currentIndex();
    if (files_ == nullptr || !current.isValid()) {
        return {};
    }
    return QFile::decodeName(files_->List().FileName(static_cast<std::size_t>(current.row())).c_str());
}

std::vector<std::size_t> TFilesListGrid::SelectedRows() const {
    std::vector<std::size_t> rows;
    if (selectionModel() == nullptr) {
        return rows;
    }
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    if (rows.empty() && currentIndex().isValid()) {
        rows.push_back(CurrentRow());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFilesListGrid::SelectOnlyRow(std::size_t row) {
    if (files_ == nullptr || row >= static_cast<std::size_t>(files_->rowCount())) {
        return;
    }
    const QModelIndex index = files_->index(static_cast<int>(row), FileListModel::NameColumn);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFilesListGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    FitNameColumn();
}

void TFilesListGrid::FitNameColumn() {
    if (model() == nullptr) {
        return;
    }
    horizontalHeader()->resizeSection(
        FileListModel::NameColumn, std::max(kNameWidth, viewport()->width() - columnWidth(FileListModel::CountColumn) -
                                                            columnWidth(FileListModel::EncodingColumn)));
}

}  // namespace veradiroz::ui
