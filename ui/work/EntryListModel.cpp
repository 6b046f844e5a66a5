/*
 * Feeds replacement entries to Qt list views and turns the invisible characters of their search
 * text into visible signs. One model owns its list and sends its edits through Change, which works
 * on a copy, compares it with the current list and announces either appended rows or a reset. The
 * other model only points at a vector kept elsewhere. Both get their cell text from the same
 * helper; the owning model adds the look and tool tip of shadowed rows. The shadow flags are
 * derived from the list and the walk options, so they are worked out again when either is
 * replaced.
 */
#include "work/EntryListModel.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace veradiroz::ui {

namespace {

// The sign for a character that draws nothing, or none for one that draws.
QString SignFor(QChar c) {
    switch (c.unicode()) {
    case u' ':
        return QStringLiteral("␣");
    case u'\u00A0':
        return QStringLiteral("⍽");
    case u'\t':
        return QStringLiteral("⇥");
    default:
        break;
    }
    // The named cases have to return first, since isSpace() holds for them as well. Everything
    // else invisible gets its code in at least four hex digits: a line feed is 10, so "a", then
    // "A", then "⟨U+000A⟩".
    if (c.isSpace() || c.category() == QChar::Other_Format || c.category() == QChar::Other_Control) {
        return QStringLiteral("⟨U+%1⟩").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
    }
    return {};
}

// What a search text's invisible characters are, for the tool tip.
QString InvisibleNote(const QString& search) {
    QStringList named;
    for (const QChar c : search) {
        if (!SignFor(c).isEmpty()) {
            named << QStringLiteral("U+%1").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
        }
    }
    // A character that occurs several times is named once, at the place of its first occurrence.
    named.removeDuplicates();
    return named.isEmpty() ? QString() : QStringLiteral("Suchtext mit unsichtbaren Zeichen: ") + named.join(u", ");
}

QVariant EntryText(const std::vector<ReplacementEntry>& entries, const QModelIndex& index, int role) {
    if (!index.isValid() || index.row() >= static_cast<int>(entries.size())) {
        return {};
    }
    const ReplacementEntry& entry = entries[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return ShownEntry(entry);
    }
    if (role == Qt::EditRole) {
        return QString::fromStdString(entry);  // as it stands, never edited in place
    }
    if (role == Qt::ToolTipRole) {
        // Only a search text with invisible characters has a tip. The null QVariant otherwise is
        // what EntryListModel::data() tests before it adds a second line.
        const QString note = InvisibleNote(QString::fromStdString(SplitEntry(entry).search));
        return note.isEmpty() ? QVariant() : QVariant(note);
    }
    return {};
}

// Gives a new EntrySetModel something to point at, so that its pointer can be followed without a
// null check.
const std::vector<ReplacementEntry> kNoEntries;

}  // namespace

QString ShownEntry(const ReplacementEntry& entry) {
    const SplitResult parts = SplitEntry(entry);
    const QString search = QString::fromStdString(parts.search);
    QString shown;
    bool changed = false;
    for (const QChar c : search) {
        const QString sign = SignFor(c);
        changed = changed || !sign.isEmpty();
        shown += sign.isEmpty() ? QString(c) : sign;
    }
    // Without a sign there is nothing to rebuild, and the entry goes out unsplit. Otherwise only
    // the search side is altered: search "a b" shows as "a␣b", followed by the arrow and the
    // replacement as it stands.
    if (!changed) {
        return QString::fromStdString(entry);
    }
    return shown + QString::fromUtf8(kEntryArrow.data(), static_cast<qsizetype>(kEntryArrow.size())) +
           QString::fromStdString(parts.replacement);
}

EntryListModel::EntryListModel(QObject* parent) : QAbstractListModel(parent) {}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.Size());
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !Shadowed(static_cast<std::size_t>(index.row()))) {
        return EntryText(list_.Entries(), index, role);
    }
    switch (role) {
    case Qt::ToolTipRole: {
        const QVariant note = EntryText(list_.Entries(), index, role);
        return note.isNull() ? QStringLiteral("wird nie angewandt")
                             : QStringLiteral("wird nie angewandt\n") + note.toString();
    }
    case Qt::ForegroundRole:
        return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("wird nie angewandt");
    default:
        return EntryText(list_.Entries(), index, role);
    }
}

// A row without a flag counts as not shadowed, so a row number past the end is harmless here.
bool EntryListModel::Shadowed(std::size_t row) const { return row < shadowed_.size() && shadowed_[row]; }

void EntryListModel::SetWalkOptions(const WalkOptions& options) {
    options_ = options;
    FindShadowed();
    // With no rows, rowCount() - 1 would be -1 and give an invalid index. The signal names no
    // roles, which tells views that colour and tool tip may have changed too.
    if (rowCount() > 0) {
        emit dataChanged(index(0), index(rowCount() - 1));
    }
}

void EntryListModel::FindShadowed() { shadowed_ = ShadowedEntries(list_.Entries(), options_); }

void EntryListModel::Change(const std::function<void(EntryList&)>& change) {
    EntryList changed = list_;
    change(changed);
    const std::vector<ReplacementEntry>& before = list_.Entries();
    const std::vector<ReplacementEntry>& after = changed.Entries();
    // An operation that changes nothing is dropped here, so views keep their selection and scroll
    // position.
    if (after == before) {
        return;
    }
    // The old list must be an unchanged beginning of the new one. Growing from 3 to 5 entries then
    // announces rows 3 to 4.
    if (after.size() > before.size() && std::equal(before.begin(), before.end(), after.begin())) {
        beginInsertRows(QModelIndex(), static_cast<int>(before.size()), static_cast<int>(after.size()) - 1);
        list_ = std::move(changed);
        // The flags must be ready before endInsertRows(), because views may ask for the new rows'
        // data as soon as it signals.
        FindShadowed();
        endInsertRows();
        return;
    }
    beginResetModel();
    list_ = std::move(changed);
    FindShadowed();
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

// Change runs the function before it returns, so result is filled in even when the list stays the
// same.
AddResult EntryListModel::AddOwn(std::string_view from, std::string_view to) {
    AddResult result{};
    Change([&](EntryList& list) { result = list.AddOwn(from, to); });
    return result;
}

// Clearing and refilling happen on Change's copy. Views never see the empty state between, and are
// told nothing if the same entries come back.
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

// Keeps the address, not a copy: the vector must outlive its use by this model, and a later change
// to it needs another call here for views to notice.
void EntrySetModel::SetEntries(const std::vector<ReplacementEntry>& entries) {
    beginResetModel();
    entries_ = &entries;
    endResetModel();
}

}  // namespace veradiroz::ui
