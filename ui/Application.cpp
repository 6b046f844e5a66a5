/*
 * Event delivery runs inside a try block, so an exception from a handler ends in a modal box
 * instead of unwinding through Qt's event loop. The text of a std::exception goes through
 * ShowException to ShowErrorMessage, which builds the box.
 */
#include "Application.h"

#include <QMessageBox>

#include "veradiroz/file_error.h"

namespace veradiroz::ui {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // No display name: on X11 Qt would append it to every window caption.
    setApplicationName(QStringLiteral("veradiroz"));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unbekannter Fehler"));
    }
    // Reached only after an exception, once the box is closed, because exec() blocks; the event
    // counts as not handled.
    return false;
}

void TApplication::ShowException(const std::exception& error) {
    ShowErrorMessage(QString::fromUtf8(error.what()));
}

void TApplication::ShowErrorMessage(const QString& message) {
    const QString text = QString::fromStdString(ErrorBoxText(message.toStdString()));
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace veradiroz::ui
