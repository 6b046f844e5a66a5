// The application object: title, icon, German dialogs, and the one place
// that catches what event handlers and window creation let through and
// shows it in the error box.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

#include "veradiroz/version.h"

namespace veradiroz::ui {

inline constexpr const char* kApplicationTitle = "Veradiroz " VERADIROZ_VERSION;

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // The last resort for errors from event handlers that are not
    // connected through ConnectHandler.
    bool notify(QObject* receiver, QEvent* event) override;

    // Runs work; an error it lets through goes to the error box and the
    // program goes on. False when work failed.
    static bool RunGuarded(const std::function<void()>& work);

    // The error box: application title, stop icon, one OK button, the
    // message with the period rule. Modal over every window of the program.
    static void ShowException(const std::exception& error);
    static void ShowErrorMessage(const QString& message);
    // The same box with a text made up already (several lines, each
    // message with its period).
    static void ShowErrorText(const QString& text);

    // The program's icon, 32 by 32 pixels in 16 colours.
    [[nodiscard]] static QIcon ProgramIcon();

    // German for the program and for Qt's own texts, in any application
    // object (the help is given by one that needs no display).
    static void LoadGermanTranslations(QCoreApplication& app);
};

// Connects a signal to a handler like QObject::connect, but an error the
// handler lets through goes to the error box right there: Qt's own code,
// which the signal passes on its way, is not built to let exceptions through.
template <typename Sender, typename Signal, typename Receiver>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*handler)()) {
    return QObject::connect(sender, signal, receiver, [receiver, handler] {
        TApplication::RunGuarded([receiver, handler] { (receiver->*handler)(); });
    });
}

}  // namespace veradiroz::ui
