// Colours the viewer's matches red in a text document.
//
// The colours go into the extra formats of the block layouts, the way a
// syntax highlighter keeps them: only the lines that hold a match are
// touched, the document's text and character formats stay as loaded, and
// the whole document is marked for layout once. A selection per match, as
// an editor's "colour the selection" would need, costs far more on large
// files.
#pragma once

#include <QColor>

#include <span>

#include "veradiroz/matching.h"

class QTextDocument;

namespace veradiroz::ui {

class ViewerOffsetMap;

inline const QColor kMatchColour = QColor(255, 0, 0);

// Gives every line that holds a match its extra formats: one red range per
// match and line it touches, clipped to the line's text. Meant for a
// document just loaded, whose lines have no extra formats yet.
void ColourMatches(QTextDocument& document, const ViewerOffsetMap& map, std::span<const ViewMatch> matches);

}  // namespace veradiroz::ui
