// Takes the README's pictures of the real windows: run under a display
// (scripts/screenshot.sh uses Xvfb) with the folder for the images.
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "About.h"
#include "Application.h"
#include "FilesListGrid.h"
#include "MainUnit.h"
#include "ShowUnit.h"

namespace {

using namespace veradiroz::ui;

bool Save(QWidget* window, const QString& path) {
    QApplication::processEvents();
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Saves the modal window that `open` puts up, then closes it.
bool SaveModal(const std::function<void()>& open, const QString& path) {
    bool saved = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            saved = Save(modal, path);
            modal->close();
        }
    });
    timer.start(300);
    open();
    return saved;
}

void WaitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

void WriteSample(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: veradiroz-screenshots FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir site;
    const QString index = site.filePath(QStringLiteral("index.html"));
    const QString team = site.filePath(QStringLiteral("ueber-uns.html"));
    const QString news = site.filePath(QStringLiteral("neuigkeiten.htm"));
    WriteSample(index, "<p>Gr\xFC\xDF" "e aus K\xF6ln</p>\r\n<!-- \xE4 bleibt -->\r\n");
    WriteSample(team, "<p>\xC4rzte und \xD6kologen</p>\r\n<p>(c) 1999</p>\r\n");
    WriteSample(news, "<p>Neu: Stra\xDF" "enkarte f\xFCr M\xFCnchen</p>\r\n");

    TMainForm form;
    form.move(40, 40);
    form.SetAboutBox(new TAboutBox(&form));
    auto* viewer = new TShowForm(&form);
    viewer->SetRulesSource([&form] { return form.CurrentRules(); });
    form.SetShowForm(viewer);
    form.SetFileChooser([&](QWidget*) -> std::optional<QStringList> { return QStringList{index, team, news}; });
    form.show();
    form.activateWindow();
    WaitFor([&] { return form.isActiveWindow(); });

    // As a user would: all defaults into the current list, then the files.
    form.PageControl->setCurrentIndex(0);
    form.DefaultListBox->setFocus();
    form.HandleAllButton->click();
    form.TransformListBox->item(2)->setSelected(true);
    form.FromEdit->setText(QStringLiteral("\u20AC"));
    form.ToEdit->setText(QStringLiteral("&euro;"));
    bool ok = Save(&form, out.filePath(QStringLiteral("main-window-ersetzen.png")));
    form.PageControl->setCurrentIndex(1);
    form.AddButton->click();
    ok = Save(&form, out.filePath(QStringLiteral("main-window.png"))) && ok;
    form.FilesListGrid->SelectOnlyRow(0);
    ok = SaveModal([&] { form.ShowButton->click(); }, out.filePath(QStringLiteral("viewer-from-main.png"))) && ok;
    form.PageControl->setCurrentIndex(2);
    ok = Save(&form, out.filePath(QStringLiteral("main-window-optionen.png"))) && ok;
    form.PageControl->setCurrentIndex(1);
    ok = SaveModal([&] { form.AboutButton->click(); }, out.filePath(QStringLiteral("about-box.png"))) && ok;

    // The boxes a user meets: the duplicate entry, a file that cannot be
    // read, and the open dialog.
    form.PageControl->setCurrentIndex(0);
    // Without a window manager nobody gives the focus back after a box.
    form.activateWindow();
    WaitFor([&] { return form.isActiveWindow(); });
    form.FromEdit->setFocus();
    WaitFor([&] { return form.FromEdit->hasFocus(); });
    form.FromEdit->setText(QStringLiteral("\u00E4"));
    form.ToEdit->setText(QStringLiteral("&auml;"));
    ok = SaveModal([&] { form.HandleOneButton->click(); }, out.filePath(QStringLiteral("warning-box.png"))) && ok;
    const QString pipe = site.filePath(QStringLiteral("pipe.html"));
    ok = ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0 && ok;
    form.SetFileChooser([&](QWidget*) -> std::optional<QStringList> { return QStringList{pipe}; });
    form.PageControl->setCurrentIndex(1);
    ok = SaveModal([&] { form.AddButton->click(); }, out.filePath(QStringLiteral("error-box.png"))) && ok;
    ok = SaveModal(
             [&] {
                 QFileDialog dialog(&form);
                 TMainForm::ConfigureOpenDialog(dialog);
                 dialog.setDirectory(site.path());
                 dialog.exec();
             },
             out.filePath(QStringLiteral("open-dialog.png"))) &&
         ok;
    return ok ? 0 : 1;
}
