#include "app/Application.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include "veradiroz/file_error.h"

namespace veradiroz::ui {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // No display name: on X11 Qt would append it to every window caption.
    setApplicationName(QStringLiteral("veradiroz"));
    // Ties the windows to the menu entry, so the task bar shows its name and icon.
    setDesktopFileName(QStringLiteral("veradiroz"));
    setWindowIcon(ProgramIcon());
    LoadGermanTranslations(*this);
}

void TApplication::LoadGermanTranslations(QCoreApplication& app) {
    // The program speaks German whatever the desktop's language, and so do
    // Qt's own dialogs and buttons.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

QIcon TApplication::ProgramIcon() { return QIcon(QStringLiteral(":/veradiroz/app.png")); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    RunGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

bool TApplication::RunGuarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

void TApplication::ShowException(const std::exception& error) { ShowErrorMessage(QString::fromUtf8(error.what())); }

void TApplication::ShowErrorMessage(const QString& message) {
    ShowErrorText(QString::fromStdString(ErrorBoxText(message.toStdString())));
}

void TApplication::ShowErrorText(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace veradiroz::ui
