// The viewer's text as a text document holds it, and the one place where
// offsets into the viewer's text and document positions are turned into
// each other.
//
// The viewer's text T (MakeViewText) ends every line with CR LF, and match
// offsets count both characters. The document ends a line with one
// separator and has no separator after its last line. So the line end
// CR LF at offsets e, e+1 of T is the separator at position e - j of the
// document, j being the number of line ends before it.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace veradiroz::ui {

class ViewerOffsetMap {
public:
    ViewerOffsetMap() = default;
    // lineEnds: the offsets in T of the CR of every line end, ascending.
    ViewerOffsetMap(std::vector<std::uint64_t> lineEnds, int documentLength);

    // The document position where a range of T starting at offset begins.
    // An offset on the LF of a line end begins at that line end's separator.
    [[nodiscard]] int StartPosition(std::uint64_t offset) const;
    // The document position where a range of T ending before offset ends.
    // A range that ends after the CR of a line end takes in its separator.
    [[nodiscard]] int EndPosition(std::uint64_t offset) const;
    // The offset in T of a document position (a separator is its CR).
    [[nodiscard]] std::uint64_t Offset(int position) const;

    [[nodiscard]] int DocumentLength() const { return documentLength_; }

private:
    std::vector<std::uint64_t> lineEnds_;
    int documentLength_ = 0;
};

struct ViewerDocumentText {
    QString text;  // lines joined by '\n', for QTextDocument::setPlainText
    ViewerOffsetMap map;
};

// Decodes T from Windows-1252 and joins its lines, in one pass.
[[nodiscard]] ViewerDocumentText MakeViewerDocumentText(std::string_view viewText);

}  // namespace veradiroz::ui
