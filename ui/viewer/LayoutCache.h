// The shaped pieces of the viewer's text, kept so that scrolling back over
// a line shapes nothing again.
//
// A line is cut into pieces of a few hundred bytes; a piece is decoded and
// shaped when it first comes into sight and kept while there is room, so a
// line of megabytes costs no more to show than a short one. Every character
// takes one column of a fixed-pitch font, so a column is found by counting,
// not by shaping what comes before it. The layouts carry no colour: marks
// are drawn over them (TextRenderer), so marks can change without a piece
// being shaped again.
#pragma once

#include <QCache>
#include <QFont>
#include <QString>
#include <QTextLayout>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "viewer/ViewerText.h"

namespace veradiroz::ui {

// A piece of a line as it is drawn: tabs spread to spaces, control
// characters as their pictures.
struct TextPiece {
    std::uint64_t byteStart = 0;  // in the line
    std::uint64_t byteEnd = 0;
    std::uint64_t startColumn = 0;  // in the line
    QString shown;
    // For every byte and the end: its column from startColumn.
    std::vector<std::uint32_t> columnOfByte;
};

class LayoutCache {
public:
    LayoutCache();

    // Drops everything kept; text outlives its use here.
    void SetText(const ViewerText* text);
    void SetFont(const QFont& font);

    [[nodiscard]] std::uint64_t PieceCount(std::uint64_t line) const;
    [[nodiscard]] std::uint64_t PieceByteStart(std::uint64_t line, std::uint64_t piece) const;
    [[nodiscard]] std::uint64_t PieceOfByte(std::uint64_t line, std::uint64_t byte) const;
    [[nodiscard]] std::uint64_t PieceOfColumn(std::uint64_t line, std::uint64_t column) const;
    [[nodiscard]] std::uint64_t PieceStartColumn(std::uint64_t line, std::uint64_t piece) const;
    [[nodiscard]] std::uint64_t LineColumns(std::uint64_t line) const;
    // The column a position of the text is drawn at, and the position
    // nearest to a column of a line (the right half of a character is
    // after it).
    [[nodiscard]] std::uint64_t ColumnOfPosition(std::uint64_t position) const;
    [[nodiscard]] std::uint64_t PositionAtColumn(std::uint64_t line, double column) const;
    // The piece decoded, not shaped.
    [[nodiscard]] TextPiece MakePiece(std::uint64_t line, std::uint64_t piece) const;

    struct Shaped {
        TextPiece piece;
        QTextLayout layout;
    };
    // The piece shaped, from the cache when it is there.
    [[nodiscard]] const Shaped& Layout(std::uint64_t line, std::uint64_t piece);

    // How much text has been shaped since the cache was made.
    [[nodiscard]] std::uint64_t LayoutsMade() const { return layoutsMade_; }
    [[nodiscard]] std::uint64_t CharactersLaidOut() const { return charactersLaidOut_; }

private:
    struct PieceKey {
        std::uint64_t line;
        std::uint64_t piece;
        friend bool operator==(const PieceKey&, const PieceKey&) = default;
        friend size_t qHash(const PieceKey& key, size_t seed) noexcept { return qHashMulti(seed, key.line, key.piece); }
    };

    // Where each piece of a long line starts, in columns, and the line's end.
    [[nodiscard]] const std::vector<std::uint64_t>& PieceColumns(std::uint64_t line) const;

    const ViewerText* text_ = nullptr;
    QFont font_;
    QCache<PieceKey, Shaped> shaped_;
    mutable std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> pieceColumns_;
    std::uint64_t layoutsMade_ = 0;
    std::uint64_t charactersLaidOut_ = 0;
};

}  // namespace veradiroz::ui
