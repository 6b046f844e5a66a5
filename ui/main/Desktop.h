// What the window asks of the desktop: a notice when work has ended while
// the window was in the background (a notification through the desktop's
// notification service where one runs, and the task-bar entry asks for
// attention), and the manual for F1.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace veradiroz::ui {

void NotifyDesktop(QWidget* window, const QString& summary, const QString& body);

// Where the manual is looked for, best first: the README beside an
// installed program, the one of the source tree it was built from, then
// the manual page.
[[nodiscard]] QList<QUrl> HelpPlaces();
// Opens the first of HelpPlaces that open takes (QDesktopServices::openUrl
// unless told); false when none.
[[nodiscard]] bool OpenHelp(const std::function<bool(const QUrl&)>& open = {});

}  // namespace veradiroz::ui
