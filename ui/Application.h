// The application object: title and the one place that catches what event
// handlers and window creation let through and shows it in the error box.
#pragma once

#include <QApplication>

#include <exception>

namespace veradiroz::ui {

inline constexpr const char* kApplicationTitle = "Veradiroz 1.0";

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The error box: application title, stop icon, one OK button, the
    // message with the period rule. Modal over every window of the program.
    static void ShowException(const std::exception& error);
    static void ShowErrorMessage(const QString& message);
};

}  // namespace veradiroz::ui
