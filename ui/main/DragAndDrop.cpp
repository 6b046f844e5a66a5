/*
 * Extracts local paths from dragged data and accepts a drag only if that yields at least one path.
 */
#include "main/DragAndDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace veradiroz::ui {

QStringList DroppedPaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

bool AcceptDrag(QDropEvent* event, bool working) {
    if (working || DroppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    // An accepted move could make the source delete its files, so the action is set to copy first.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

}  // namespace veradiroz::ui
