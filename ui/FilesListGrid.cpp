#include "FilesListGrid.h"

#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStringList>

#include <algorithm>

namespace veradiroz::ui {

namespace {

int ToInt(std::size_t n) { return static_cast<int>(n); }

// The file name column's narrowest width: in the window's designed size the
// encoding column takes part of what the name column had.
constexpr int kNameWidth = 120;

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= ToInt(list_.Size())) {
        return {};
    }
    const FileRow& row = list_.Rows()[static_cast<std::size_t>(index.row())];
    // A failed row's reason; a refused file's encoding cell gives it too.
    if (role == Qt::ToolTipRole && !row.counted.error.empty() &&
        (index.column() == 1 || (index.column() == 2 && row.counted.encoding))) {
        return QString::fromStdString(row.counted.error);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (index.column() == 0) {
        return QFile::decodeName(row.fileName.c_str());
    }
    if (index.column() == 1) {
        return QString::fromStdString(CountText(row));
    }
    return QString::fromStdString(EncodingText(row));
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case 0:
        return QStringLiteral("Dateiname");
    case 1:
        return QStringLiteral("Ersetzen");
    default:
        return QStringLiteral("Kodierung");
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void FileListModel::Append(const std::string& path, const CountOutcome& counted) {
    list_.Append(path, counted);
    Publish();
}

void FileListModel::SetCounted(std::size_t row, const CountOutcome& counted) {
    list_.SetCounted(row, counted);
    emit dataChanged(index(ToInt(row), 1), index(ToInt(row), 2));
}

void FileListModel::Publish() {
    const int rows = ToInt(list_.Size());
    if (rows > shownRows_) {
        beginInsertRows(QModelIndex(), shownRows_, rows - 1);
        shownRows_ = rows;
        endInsertRows();
    } else if (rows < shownRows_) {
        beginRemoveRows(QModelIndex(), rows, shownRows_ - 1);
        shownRows_ = rows;
        endRemoveRows();
    }
    emit dataChanged(index(0, 0), index(shownRows_ - 1, 2));
}

TFilesListGrid::TFilesListGrid(QWidget* parent) : QTableView(parent), model_(new FileListModel(this)) {
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    setTextElideMode(Qt::ElideMiddle);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setDefaultSectionSize(60);
    columns->resizeSection(0, kNameWidth);
    // "Ersetzen" must stay readable in fonts larger than the 45 pixels allow.
    const int countWidth = columns->fontMetrics().horizontalAdvance(QStringLiteral("Ersetzen")) + 16;
    columns->resizeSection(1, std::max(45, countWidth));
    const int encodingWidth = std::max(columns->fontMetrics().horizontalAdvance(QStringLiteral("UTF-8 mit BOM")),
                                       columns->fontMetrics().horizontalAdvance(QStringLiteral("UTF-8 ung\u00FCltig")));
    columns->resizeSection(2, encodingWidth + 16);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setSectionsMovable(false);
    rows->setDefaultSectionSize(std::max(15, fontMetrics().height() + 4));

    SelectOnlyRow(0);
}

std::size_t TFilesListGrid::CurrentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? static_cast<std::size_t>(current.row()) : 0;
}

QString TFilesListGrid::CurrentFile() const { return QFile::decodeName(List().FileName(CurrentRow()).c_str()); }

void TFilesListGrid::RemoveSelection() {
    std::size_t top = CurrentRow();
    std::size_t bottom = top;
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        const auto [low, high] =
            std::minmax_element(selected.begin(), selected.end(),
                                [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        top = static_cast<std::size_t>(low->row());
        bottom = static_cast<std::size_t>(high->row());
    }
    const std::size_t current = CurrentRow();
    Change([&](FileList& list) { return list.RemoveRows(top, bottom, current); });
}

void TFilesListGrid::SelectOnlyRow(std::size_t row) {
    const QModelIndex index = model_->index(ToInt(row), 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFilesListGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    FitNameColumn();
}

void TFilesListGrid::FitNameColumn() {
    horizontalHeader()->resizeSection(0, std::max(kNameWidth, viewport()->width() - columnWidth(1) - columnWidth(2)));
}

void TFilesListGrid::Change(const std::function<std::size_t(FileList&)>& change) {
    // When counting throws half-way the rows written so far are shown and
    // the current row is the one the change would have kept.
    struct ShowOnExit {
        TFilesListGrid* grid;
        std::size_t current;
        ~ShowOnExit() {
            grid->model_->Publish();
            grid->SelectOnlyRow(std::min(current, grid->List().Size() - 1));
        }
    } show{this, CurrentRow()};
    show.current = change(model_->List());
}

}  // namespace veradiroz::ui
