// The application object: title, icon, German dialogs, and the one place
// that catches what event handlers and window creation let through and
// shows it in the error box.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace veradiroz::ui {

inline constexpr const char* kApplicationTitle = "Veradiroz 1.0";

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs work; an error it lets through goes to the error box and the
    // program goes on. False when work failed.
    static bool RunGuarded(const std::function<void()>& work);

    // The error box: application title, stop icon, one OK button, the
    // message with the period rule. Modal over every window of the program.
    static void ShowException(const std::exception& error);
    static void ShowErrorMessage(const QString& message);

    // The program's icon, 32 by 32 pixels in 16 colours.
    [[nodiscard]] static QIcon ProgramIcon();

private:
    void LoadGermanTranslations();
};

}  // namespace veradiroz::ui
