/*
 * Checks how marks, search hits and a selection, all given as byte ranges, become coloured column
 * ranges for one piece of a line. Each data row supplies three lists of matches and an optional
 * selection; formats() sets them on a renderer, formats the fixed piece and compares the result as
 * strings. Matches count bytes from the start of the text and the selection from the start of the
 * line, so only the matches are shifted by kLineOffset.
 */
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "viewer/TextRenderer.h"

using namespace veradiroz;
using namespace veradiroz::ui;

Q_DECLARE_METATYPE(std::vector<veradiroz::ViewMatch>)

namespace {

// "a", a tab to column 8, and "ä" in UTF-8: five bytes over nine columns.
// The piece is the line's second, at byte 10 of the text's bytes.
constexpr std::uint64_t kLineOffset = 10;
TextPiece Piece() {
    TextPiece piece;
    piece.byteStart = 0;
    piece.byteEnd = 4;
    piece.shown = QStringLiteral("a       ä");
    // One column for each of the four bytes, then the end column: both bytes of the "ä" map to 8,
    // and the closing 9 gives it a width of one.
    piece.columnOfByte = {0, 1, 8, 8, 9};
    return piece;
}

ViewerMarks Marks(std::vector<ViewMatch> matches, QColor colour) {
    return ViewerMarks(std::make_shared<const std::vector<ViewMatch>>(std::move(matches)), colour);
}

// "start+length colour": the background when it has one, else the text's.
QStringList Described(const QList<QTextLayout::FormatRange>& formats) {
    QStringList described;
    for (const auto& range : formats) {
        const QBrush brush =
            range.format.background().style() != Qt::NoBrush ? range.format.background() : range.format.foreground();
        described << QStringLiteral("%1+%2 %3").arg(range.start).arg(range.length).arg(brush.color().name());
    }
    return described;
}

}  // namespace

class TestTextRenderer : public QObject {
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
};

void TestTextRenderer::formats_data() {
    QTest::addColumn<std::vector<ViewMatch>>("marks");
    QTest::addColumn<std::vector<ViewMatch>>("found");
    QTest::addColumn<std::vector<ViewMatch>>("current");
    QTest::addColumn<int>("selectFrom");  // bytes of the line; -1 for none
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<QStringList>("ranges");

    using Matches = std::vector<ViewMatch>;
    QTest::newRow("nothing marked") << Matches{} << Matches{} << Matches{} << -1 << -1 << QStringList{};
    // {12, 2} less the offset 10 is bytes 2 to 4 of the piece, which columnOfByte turns into
    // columns 8 to 9.
    QTest::newRow("a two-byte character is one column")
        << Matches{{12, 2}} << Matches{} << Matches{} << -1 << -1 << QStringList{"8+1 #ff0000"};
    QTest::newRow("a tab spans its columns")
        << Matches{{11, 1}} << Matches{} << Matches{} << -1 << -1 << QStringList{"1+7 #ff0000"};
    QTest::newRow("touching marks are one range")
        << Matches{{10, 1}, {11, 1}, {12, 2}} << Matches{} << Matches{} << -1 << -1 << QStringList{"0+9 #ff0000"};
    // The first mark ends at byte 6, before the piece; the second starts at 14, just where the
    // piece ends.
    QTest::newRow("a mark outside the piece")
        << Matches{{4, 2}, {14, 3}} << Matches{} << Matches{} << -1 << -1 << QStringList{};
    // Bytes 8 to 11 meet the piece only in byte 10, the "a".
    QTest::newRow("clipped to the piece")
        << Matches{{8, 3}} << Matches{} << Matches{} << -1 << -1 << QStringList{"0+1 #ff0000"};
    // The order of the ranges is part of the expected result. The selection's bytes 1 to 9 are cut
    // at 4, which gives columns 1 to 9.
    QTest::newRow("found, current, marks, then the selection")
        << Matches{{10, 1}} << Matches{{10, 1}, {12, 2}} << Matches{{12, 2}} << 1 << 9
        << QStringList{"0+1 #ffe140", "8+1 #ffe140", "8+1 #ff9628", "0+1 #ff0000", "1+8 #0000ff"};
}

void TestTextRenderer::formats() {
    QFETCH(std::vector<ViewMatch>, marks);
    QFETCH(std::vector<ViewMatch>, found);
    QFETCH(std::vector<ViewMatch>, current);
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(QStringList, ranges);

    TextRenderer renderer;
    renderer.SetMarks(Marks(marks, kMatchColour));
    renderer.SetFindMarks(Marks(found, kFindColour));
    renderer.SetCurrentFind(Marks(current, kCurrentFindColour));
    QTextCharFormat selected;
    selected.setBackground(QColor(0, 0, 255));
    std::optional<TextRenderer::ByteRange> selection;
    // -1 must be caught here: cast to unsigned it would become a huge offset.
    if (selectFrom >= 0) {
        selection =
            TextRenderer::ByteRange{static_cast<std::uint64_t>(selectFrom), static_cast<std::uint64_t>(selectTo)};
    }
    QCOMPARE(Described(renderer.Formats(Piece(), kLineOffset, selection, selected)), ranges);
}

QTEST_GUILESS_MAIN(TestTextRenderer)
#include "tst_textrenderer.moc"
