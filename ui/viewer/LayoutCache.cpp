/*
 * Cuts the lines of a ViewerText into pieces of about kPieceBytes and turns a piece into drawable
 * text on demand. MakePiece decodes and builds the way from bytes to columns; Layout shapes its
 * result and keeps it in shaped_, while the column lookups use MakePiece alone and shape nothing.
 * Piece starts in columns are kept apart in pieceColumns_. SetText must come before any lookup,
 * since text_ starts out null.
 */
#include "viewer/LayoutCache.h"

#include <QTextOption>

#include <algorithm>
#include <memory>

namespace veradiroz::ui {

namespace {

// Bytes a piece of a line holds: a screen's width or two.
constexpr std::uint64_t kPieceBytes = 256;
// Shaped pieces kept, counted in characters: several screens.
constexpr int kShapedCharacters = 1 << 17;
// Lines whose piece columns are kept.
constexpr std::size_t kColumnLines = 64;

// Control characters are drawn as their pictures, so that every character
// shows and takes its column.
char16_t Shown(char16_t c) {
    // The control pictures stand in the order of the codes they show, so 0x1B becomes U+241B.
    // MakePiece spreads tabs itself and does not send them here.
    if (c < 0x20) {
        return static_cast<char16_t>(0x2400 + c);
    }
    if (c == 0x7F) {
        return u'\u2421';
    }
    // These controls have no pictures in that block and are shown as the replacement character.
    if (c >= 0x80 && c < 0xA0) {
        return u'\uFFFD';
    }
    return c;
}

}  // namespace

LayoutCache::LayoutCache() { shaped_.setMaxCost(kShapedCharacters); }

// Both stores are keyed by line number, which means nothing in another text.
void LayoutCache::SetText(const ViewerText* text) {
    text_ = text;
    shaped_.clear();
    pieceColumns_.clear();
}

// Columns are counted from characters and do not depend on the font, so pieceColumns_ stays.
void LayoutCache::SetFont(const QFont& font) {
    font_ = font;
    shaped_.clear();
}

std::uint64_t LayoutCache::PieceCount(std::uint64_t line) const {
    // Rounds up: 257 bytes make two pieces. An empty line still has one piece, so there is a
    // layout to draw and a place for the caret.
    return std::max<std::uint64_t>(1, (text_->LineLength(line) + kPieceBytes - 1) / kPieceBytes);
}

std::uint64_t LayoutCache::PieceByteStart(std::uint64_t line, std::uint64_t piece) const {
    const std::uint64_t length = text_->LineLength(line);
    // The cap lets a caller ask for the piece after the last and get the line's end, as
    // PieceColumns and MakePiece do for the end of a piece.
    const std::uint64_t cut = std::min(piece * kPieceBytes, length);
    if (cut == 0 || cut == length) {
        return cut;
    }
    // A cut inside a character is moved to that character's start, so no piece holds half of one.
    return text_->Codec().CharacterStart(text_->LineBytes(line), static_cast<std::size_t>(cut));
}

std::uint64_t LayoutCache::PieceOfByte(std::uint64_t line, std::uint64_t byte) const {
    const std::uint64_t count = PieceCount(line);
    // The line's end belongs to the last piece: in a line of 512 bytes, byte 512 would count as
    // piece 2, and the cap makes it 1.
    std::uint64_t piece = std::min(byte / kPieceBytes, count - 1);
    if (piece > 0 && PieceByteStart(line, piece) > byte) {
        --piece;
    }
    return piece;
}

const std::vector<std::uint64_t>& LayoutCache::PieceColumns(std::uint64_t line) const {
    auto found = pieceColumns_.find(line);
    if (found != pieceColumns_.end()) {
        return found->second;
    }
    // Clearing ends the references handed out earlier, so a caller must be done with one before
    // asking for another line.
    if (pieceColumns_.size() >= kColumnLines) {
        pieceColumns_.clear();
    }
    // Counting columns reads the bytes for tabs; nothing is decoded.
    const std::string_view bytes = text_->LineBytes(line);
    const std::uint64_t count = PieceCount(line);
    std::vector<std::uint64_t> columns;
    columns.reserve(count + 1);
    columns.push_back(0);
    for (std::uint64_t piece = 0; piece < count; ++piece) {
        const std::uint64_t from = PieceByteStart(line, piece);
        const std::uint64_t to = PieceByteStart(line, piece + 1);
        // The column reached so far is passed on because the width of a tab depends on where it
        // starts. The list ends up one longer than the pieces, its last entry being the line's
        // end.
        columns.push_back(text_->Codec().EndColumn(bytes.substr(from, to - from), columns.back()));
    }
    return pieceColumns_.emplace(line, std::move(columns)).first->second;
}

std::uint64_t LayoutCache::PieceStartColumn(std::uint64_t line, std::uint64_t piece) const {
    return piece == 0 ? 0 : PieceColumns(line)[piece];
}

std::uint64_t LayoutCache::LineColumns(std::uint64_t line) const {
    // A line of one piece is counted directly and takes no room in pieceColumns_.
    if (PieceCount(line) == 1) {
        return text_->Codec().EndColumn(text_->LineBytes(line), 0);
    }
    return PieceColumns(line).back();
}

std::uint64_t LayoutCache::PieceOfColumn(std::uint64_t line, std::uint64_t column) const {
    if (PieceCount(line) == 1) {
        return 0;
    }
    const auto& columns = PieceColumns(line);
    // The last piece that starts at or before column; columns.back() is the end.
    const auto after = std::upper_bound(columns.begin(), columns.end() - 1, column);
    // With columns 0, 256, 300, column 270 gives piece 1; so does 400, since a column past the end
    // belongs to the last piece.
    return static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(after - columns.begin() - 1, 0));
}

TextPiece LayoutCache::MakePiece(std::uint64_t line, std::uint64_t piece) const {
    TextPiece result;
    result.byteStart = PieceByteStart(line, piece);
    result.byteEnd = PieceByteStart(line, piece + 1);
    result.startColumn = PieceStartColumn(line, piece);
    const std::string_view bytes = text_->LineBytes(line).substr(result.byteStart, result.byteEnd - result.byteStart);

    QString characters;
    std::vector<std::uint32_t> unitOfByte;
    unitOfByte.reserve(bytes.size());
    text_->Codec().Decode(bytes, characters, &unitOfByte);

    std::vector<std::uint32_t> columnOfUnit;
    columnOfUnit.reserve(static_cast<std::size_t>(characters.size()) + 1);
    result.shown.reserve(characters.size());
    for (const QChar c : characters) {
        columnOfUnit.push_back(static_cast<std::uint32_t>(result.shown.size()));
        if (c == u'\t') {
            const std::uint64_t column = result.startColumn + static_cast<std::uint64_t>(result.shown.size());
            // A tab reaches to the next multiple of kTabColumns, counted from the line's start,
            // and takes at least one column even when it stands on a stop.
            const std::uint64_t stop = (column / kTabColumns + 1) * kTabColumns;
            result.shown.append(QString(static_cast<qsizetype>(stop - column), u' '));
        } else {
            result.shown.append(QChar(Shown(c.unicode())));
        }
    }
    columnOfUnit.push_back(static_cast<std::uint32_t>(result.shown.size()));
    result.columnOfByte.reserve(bytes.size() + 1);
    for (const std::uint32_t unit : unitOfByte) {
        result.columnOfByte.push_back(columnOfUnit[unit]);
    }
    // The entry for the end lets a caret stand after the last character.
    result.columnOfByte.push_back(columnOfUnit.back());
    return result;
}

const LayoutCache::Shaped& LayoutCache::Layout(std::uint64_t line, std::uint64_t piece) {
    const PieceKey key{line, piece};
    // The reference returned holds until a later insert drops the piece or SetText or SetFont
    // clears the cache.
    if (Shaped* found = shaped_.object(key)) {
        return *found;
    }
    auto shaped = std::make_unique<Shaped>();
    shaped->piece = MakePiece(line, piece);
    const TextPiece& p = shaped->piece;

    QTextLayout& layout = shaped->layout;
    layout.setText(p.shown);
    layout.setFont(font_);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid()) {
        textLine.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    ++layoutsMade_;
    charactersLaidOut_ += static_cast<std::uint64_t>(p.shown.size());

    // The extra one gives pieces of empty lines a cost too, so that they count against the limit.
    const int cost = static_cast<int>(p.shown.size()) + 1;
    Shaped* kept = shaped.release();
    // The cache owns the piece from here and may delete others to make room. Reading kept
    // afterwards relies on one piece costing less than the whole limit, as insert deletes a dearer
    // one at once.
    shaped_.insert(key, kept, cost);
    return *kept;
}

std::uint64_t LayoutCache::ColumnOfPosition(std::uint64_t position) const {
    const std::uint64_t line = text_->LineOfPosition(position);
    // A position on the line break counts as the line's end.
    const std::uint64_t byte = std::min(position - text_->LineStart(line), text_->LineLength(line));
    const TextPiece piece = MakePiece(line, PieceOfByte(line, byte));
    return piece.startColumn + piece.columnOfByte[byte - piece.byteStart];
}

std::uint64_t LayoutCache::PositionAtColumn(std::uint64_t line, double column) const {
    const auto whole = static_cast<std::uint64_t>(std::max(0.0, column));
    const TextPiece piece = MakePiece(line, PieceOfColumn(line, whole));
    const double inPiece = column - static_cast<double>(piece.startColumn);
    const auto& columns = piece.columnOfByte;
    // Starts from the piece's end, which stands when column lies right of the text. For columns 0
    // 1 2, a click at 0.4 gives byte 0 and one at 0.6 gives byte 1.
    std::size_t byte = columns.size() - 1;
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
        // A click on the right half of a character puts the caret after it.
        if (columns[i + 1] != columns[i] && inPiece < (columns[i] + columns[i + 1]) / 2.0) {
            byte = i;
            break;
        }
    }
    return text_->LineStart(line) + piece.byteStart + byte;
}

}  // namespace veradiroz::ui
