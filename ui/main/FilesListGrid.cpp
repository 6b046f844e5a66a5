/*
 * A table view that shows a FileListModel through a sorting proxy. A row therefore has two
 * numbers: its place on screen, which changes with sorting, and its place in the list, which
 * ListRow finds by mapping back through the proxy. SetFileList must run before the columns are set
 * up, saved or restored; until then the methods that read file names return nothing. The column
 * layout comes either from SetFirstColumns or from a state that SaveColumns gave earlier.
 */
#include "main/FilesListGrid.h"

#include <QCollator>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QSortFilterProxyModel>

#include <algorithm>

#include "work/FileListModel.h"

namespace veradiroz::ui {

namespace {

// Names sort as people read them: "page2" before "page10", letter case aside.
class FileSortModel : public QSortFilterProxyModel {
public:
    explicit FileSortModel(QObject* parent) : QSortFilterProxyModel(parent) {
        collator_.setNumericMode(true);
        collator_.setCaseSensitivity(Qt::CaseInsensitive);
        setSortRole(FileListModel::SortRole);
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const QVariant a = left.data(sortRole());
        const QVariant b = right.data(sortRole());
        // The left value's type decides for both. Anything but text goes to the base class, which
        // compares integers by value, so 9 comes before 10.
        if (a.typeId() == QMetaType::QString) {
            return collator_.compare(a.toString(), b.toString()) < 0;
        }
        return QSortFilterProxyModel::lessThan(left, right);
    }

private:
    QCollator collator_;
};

}  // namespace

TFilesListGrid::TFilesListGrid(QWidget* parent) : QTableView(parent), sorted_(new FileSortModel(this)) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    // Tab moves on to the next widget instead of walking through the cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    // A path cut in its middle looks like another file; the start matters least.
    setTextElideMode(Qt::ElideLeft);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setSectionsMovable(false);
    // A font 16 pixels high gives rows of 20; one of 9 gives the minimum of 15.
    rows->setDefaultSectionSize(std::max(15, fontMetrics().height() + 4));
}

void TFilesListGrid::SetFileList(FileListModel* model) {
    files_ = model;
    sorted_->setSourceModel(model);
    // The view gets the proxy, so the indexes it hands out are proxy indexes and need ListRow
    // before they are used on the list. The header has its columns only from here on, so the
    // settings below must follow.
    setModel(sorted_);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    // Until a header is clicked, the rows stay in the order they were added.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's indicator, which is why the indicator is
    // cleared to -1 before.
    setSortingEnabled(true);
    SetFirstColumns();
}

void TFilesListGrid::SetFirstColumns() {
    QHeaderView* columns = horizontalHeader();
    // The file name column takes whatever width the other columns leave.
    columns->setSectionResizeMode(FileListModel::NameColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(FileListModel::CountColumn, QHeaderView::Interactive);
    columns->setSectionResizeMode(FileListModel::EncodingColumn, QHeaderView::Interactive);
    columns->setMinimumSectionSize(40);
    // "Ersetzen" must stay readable in fonts larger than the 45 pixels allow.
    const QFontMetrics metrics = columns->fontMetrics();
    const int arrow = 24;  // room for the sort indicator
    // If "Ersetzen" measures 60 pixels the column gets 84; the 45 counts only when the text and
    // arrow need less.
    columns->resizeSection(FileListModel::CountColumn,
                           std::max(45, metrics.horizontalAdvance(QStringLiteral("Ersetzen")) + arrow));
    int encodingWidth = 0;
    for (const QString& text :
         {QStringLiteral("UTF-8 mit BOM"), QStringLiteral("UTF-8 ungültig"), QStringLiteral("Windows-1252, XHTML")}) {
        // The font decides which of the texts is widest, so all are measured.
        encodingWidth = std::max(encodingWidth, metrics.horizontalAdvance(text));
    }
    columns->resizeSection(FileListModel::EncodingColumn, encodingWidth + arrow);
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    // Column -1 puts the proxy back into the list's own order, which matters when the rows were
    // sorted before.
    sortByColumn(-1, Qt::AscendingOrder);
}

QByteArray TFilesListGrid::SaveColumns() const { return horizontalHeader()->saveState(); }

void TFilesListGrid::RestoreColumns(const QByteArray& state) {
    // An empty state, or one the header rejects, leads to the first layout instead.
    if (state.isEmpty() || !horizontalHeader()->restoreState(state)) {
        SetFirstColumns();
        return;
    }
    // The restored state carries its own resize modes, so stretching is set again. The rows are
    // then sorted to match the restored indicator.
    horizontalHeader()->setSectionResizeMode(FileListModel::NameColumn, QHeaderView::Stretch);
    sortByColumn(horizontalHeader()->sortIndicatorSection(), horizontalHeader()->sortIndicatorOrder());
}

// Needs a valid index of the proxy: an invalid one maps to row -1, which the cast turns into a
// huge number. Callers check first.
std::size_t TFilesListGrid::ListRow(const QModelIndex& shown) const {
    return static_cast<std::size_t>(sorted_->mapToSource(shown).row());
}

// Gives the row on screen, as SelectOnlyRow takes it, not the list row that SelectedRows returns.
// 0 stands for the first row and also for no current row.
std::size_t TFilesListGrid::CurrentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? static_cast<std::size_t>(current.row()) : 0;
}

QString TFilesListGrid::CurrentFile() const {
    const QModelIndex current = currentIndex();
    if (files_ == nullptr || !current.isValid()) {
        return {};
    }
    return QFile::decodeName(files_->List().FileName(ListRow(current)).c_str());
}

QStringList TFilesListGrid::ShownFiles() const {
    QStringList files;
    if (files_ == nullptr) {
        return files;
    }
    // Walks the proxy's rows, so the names come in the order on screen.
    for (int row = 0; row < sorted_->rowCount(); ++row) {
        files << QFile::decodeName(
            files_->List().FileName(ListRow(sorted_->index(row, FileListModel::NameColumn))).c_str());
    }
    return files;
}

QString TFilesListGrid::EmptyHint() { return QStringLiteral("Dateien hierher ziehen oder Hinzufügen…"); }

void TFilesListGrid::paintEvent(QPaintEvent* event) {
    // The table is painted first, so that the hint lands on top of its empty background.
    QTableView::paintEvent(event);
    if (model() == nullptr || model()->rowCount() > 0) {
        return;
    }
    // An empty list tells how to fill it, in the colour of a hint.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, EmptyHint());
}

std::vector<std::size_t> TFilesListGrid::SelectedRows() const {
    std::vector<std::size_t> rows;
    if (selectionModel() == nullptr) {
        return rows;
    }
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(ListRow(index));
    }
    // With nothing selected, the current row stands in for the selection.
    if (rows.empty() && currentIndex().isValid()) {
        rows.push_back(ListRow(currentIndex()));
    }
    // The selection is one block on screen, but sorting can scatter it in the list: shown rows 0
    // to 2 may be list rows 4, 0 and 7, returned as 0, 4, 7.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFilesListGrid::SelectOnlyRow(std::size_t row) {
    // Also covers the time before SetFileList: the proxy then has no rows, so the missing
    // selection model is not touched.
    if (row >= static_cast<std::size_t>(sorted_->rowCount())) {
        return;
    }
    const QModelIndex index = sorted_->index(static_cast<int>(row), FileListModel::NameColumn);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace veradiroz::ui
