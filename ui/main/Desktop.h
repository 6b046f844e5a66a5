// What the window asks of the desktop: a notice when work has ended while
// the window was in the background (a notification through the desktop's
// notification service where one runs, and the task-bar entry asks for
// attention), and the manual for F1.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <QElapsedTimer>
#include <QStringList>

#include <chrono>
#include <functional>

class QMenu;
class QWidget;

namespace veradiroz::ui {

void NotifyDesktop(QWidget* window, const QString& summary, const QString& body);

// Times the work under way and, once it has ended, tells the desktop when
// it took at least `after` and the window is not the active one.
class WorkNotice {
public:
    using Notifier = std::function<void(const QString& summary, const QString& body)>;
    // NotifyDesktop over window unless told.
    void Set(QWidget* window, Notifier notifier, std::chrono::milliseconds after);
    void Started() { clock_.start(); }
    void Ended(const QString& summary, const QString& body);

private:
    QWidget* window_ = nullptr;
    Notifier notify_;
    std::chrono::milliseconds after_{5000};
    QElapsedTimer clock_;
};

// Fills menu with one item per folder, each handing its folder to chosen.
void ShowFolderMenu(QMenu* menu, const QStringList& folders, const std::function<void(const QString&)>& chosen);

// The main window's size at the first start: about twenty rows and full
// names on a 1280 by 800 screen, within its screen, never below what its
// layout needs.
[[nodiscard]] QSize FirstStartSize(const QWidget& window);

// Where the manual is looked for, best first: the README beside an
// installed program, the one of the source tree it was built from, then
// the manual page.
[[nodiscard]] QList<QUrl> HelpPlaces();
// Opens the first of HelpPlaces that open takes (QDesktopServices::openUrl
// unless told); false when none.
[[nodiscard]] bool OpenHelp(const std::function<bool(const QUrl&)>& open = {});

}  // namespace veradiroz::ui
