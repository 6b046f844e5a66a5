/*
 * Helpers through which the main window reaches the desktop, plus its first size and a menu of
 * folders. WorkNotice is used in the order Set, Started, Ended, and by default hands its message
 * to NotifyDesktop. OpenHelp tries the places HelpPlaces lists, in order, until one opens.
 */
#include "main/Desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace veradiroz::ui {

void NotifyDesktop(QWidget* window, const QString& summary, const QString& body) {
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The service may be started by the bus on the first call, so it is
    // not asked for first; without one the call fails quietly.
    if (bus.isConnected()) {
        // Notify is matched by argument types, so the 0U must stay unsigned. It means that no
        // earlier notice is replaced; the -1 leaves the display time to the service.
        QDBusMessage notify = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                             service, QStringLiteral("Notify"));
        // Sent without waiting for the answer: a slow service never holds
        // the window up.
        notify << QStringLiteral("Veradiroz") << 0U << QStringLiteral("veradiroz") << summary << body << QStringList()
               << QVariantMap() << -1;
        bus.send(notify);
    }
    // Outside the bus check, so the task-bar entry asks for attention even without a session bus.
    QApplication::alert(window);
}

void WorkNotice::Set(QWidget* window, Notifier notifier, std::chrono::milliseconds after) {
    window_ = window;
    // The default notifier keeps the bare window pointer, so the window must outlive this object.
    notify_ = notifier ? std::move(notifier) : [window](const QString& summary, const QString& body) {
        NotifyDesktop(window, summary, body);
    };
    after_ = after;
}

void WorkNotice::Ended(const QString& summary, const QString& body) {
    // The clock is invalid unless Started came first, and a null window means Set has not run and
    // notify_ is empty. With 5000 ms, work of exactly 5000 notifies, 4999 does not.
    if (clock_.isValid() && std::chrono::milliseconds(clock_.elapsed()) >= after_ && window_ != nullptr &&
        !window_->isActiveWindow()) {
        notify_(summary, body);
    }
    clock_.invalidate();
}

void ShowFolderMenu(QMenu* menu, const QStringList& folders, const std::function<void(const QString&)>& chosen) {
    menu->clear();
    for (const QString& folder : folders) {
        // "&" in a folder's name is no accelerator.
        QAction* action = menu->addAction(QString(folder).replace(u'&', QStringLiteral("&&")));
        action->setToolTip(folder);
        // The lambda holds copies of chosen and folder, as the references are gone when the item
        // is clicked.
        QObject::connect(action, &QAction::triggered, menu, [chosen, folder] { chosen(folder); });
    }
}

QSize FirstStartSize(const QWidget& window) {
    QSize size(900, 640);
    if (const QScreen* shown = window.screen()) {
        size = size.boundedTo(shown->availableSize() * 9 / 10);
    }
    // Applied last, so the layout's minimum wins over the screen limit. An available 800 by 600
    // first cuts 900 by 640 to 720 by 540.
    return size.expandedTo(window.minimumSizeHint());
}

QList<QUrl> HelpPlaces() {
    QList<QUrl> places;
    const QDir program(QCoreApplication::applicationDirPath());
    for (const QString& readme : {program.absoluteFilePath(QStringLiteral("../share/doc/veradiroz/README.md")),
                                  QStringLiteral(VERADIROZ_SOURCE_README)}) {
        if (QFileInfo(readme).isFile()) {
            places << QUrl::fromLocalFile(QFileInfo(readme).canonicalFilePath());
        }
    }
    // Added without a check, so the list is never empty.
    places << QUrl(QStringLiteral("man:veradiroz(1)"));
    return places;
}

bool OpenHelp(const std::function<bool(const QUrl&)>& open) {
    for (const QUrl& place : HelpPlaces()) {
        if (open ? open(place) : QDesktopServices::openUrl(place)) {
            return true;
        }
    }
    return false;
}

}  // namespace veradiroz::ui
