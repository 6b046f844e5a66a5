// Files and folders dropped on the main window are added as the add
// buttons add them.
#pragma once

#include <QStringList>

class QDropEvent;
class QMimeData;

namespace veradiroz::ui {

// The local files and folders a drag carries; empty when none.
[[nodiscard]] QStringList DroppedPaths(const QMimeData* data);

// Takes the drag as a copy when it carries local files and no work runs;
// ignores it otherwise. True when taken.
bool AcceptDrag(QDropEvent* event, bool working);

}  // namespace veradiroz::ui
