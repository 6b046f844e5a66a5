// Takes the README's pictures of the real windows: run under a display
// (scripts/screenshot.sh uses Xvfb) with the folder for the images.
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFile>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "app/About.h"
#include "app/Application.h"
#include "work/BackgroundRun.h"
#include "main/FilesListGrid.h"
#include "main/MainUnit.h"
#include "work/EntryListModel.h"
#include "viewer/ShowUnit.h"

namespace {

using namespace veradiroz::ui;

// Pending events are handled first, so that a finished layout or a changed text is in the picture.
// The path goes to standard output only once the file is written; a failure goes to standard error
// and comes back as false, so the caller can carry on with the next picture.
bool Save(QWidget* window, const QString& path) {
    QApplication::processEvents();
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Saves the modal window that `open` puts up (at once or after some work),
// then closes it.
bool SaveModal(const std::function<void()>& open, const QString& path) {
    // Stays false when no modal window appears before open returns, so a missing box counts as a
    // failed picture.
    bool saved = false;
    QTimer timer;
    // A box run with exec() blocks inside open, but its own event loop still fires this timer, and
    // closing the box here is what lets open return.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before Save, because Save handles events and a further timeout would enter
            // this handler again for the same window.
            timer.stop();
            saved = Save(modal, path);
            modal->close();
        }
    });
    // Polls every 100 ms, since the box may come up only after some work.
    timer.start(100);
    open();
    return saved;
}

// Searches the whole tree below form, not just its direct children. qFatal ends the program on a
// wrong name or type, so callers use the result without a null check.
template <typename T>
T* Find(const QWidget& form, const char* name) {
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
        qFatal("no control %s", name);
    }
    return child;
}

// Keeps the event loop turning until done() holds, for at most five seconds. Running out of time
// is not reported: the caller simply goes on.
void WaitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

void WaitUntilIdle(const TMainForm& form) {
    WaitFor([&] { return !form.Working(); });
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
    // The pictures show the first start, whatever the one taking them has stored.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QTemporaryDir site;
    const QString index = site.filePath(QStringLiteral("index.html"));
    const QString team = site.filePath(QStringLiteral("ueber-uns.html"));
    const QString news = site.filePath(QStringLiteral("neuigkeiten.htm"));
    // The pages of today and of old: UTF-8, UTF-8 with a mark, Windows-1252.
    WriteSample(index, QStringLiteral("<p>Gr\u00FC\u00DFe aus K\u00F6ln von Y\u0131ld\u0131z Do\u011Fan</p>\n"
                                      "<!-- \u00E4 bleibt -->\n")
                           .toUtf8());
    WriteSample(team, "<p>\xC4rzte und \xD6kologen</p>\r\n<p>(c) 1999</p>\r\n");
    WriteSample(news,
                "\xEF\xBB\xBF" + QStringLiteral("<p>Neu: Stra\u00DFenkarte f\u00FCr M\u00FCnchen</p>\n").toUtf8());

    // A second, larger site whose adding is caught half-way: at the last
    // of the reports the window is sent file by file.
    constexpr int kArchivePages = 2 * TBackgroundRun::kAhead;
    QDir(site.path()).mkpath(QStringLiteral("archiv"));
    for (int i = 0; i < kArchivePages; ++i) {
        WriteSample(site.filePath(QStringLiteral("archiv/seite-%1.html").arg(i, 3, 10, QLatin1Char('0'))),
                    "<p>M\xFCnchen, K\xF6ln und D\xFCsseldorf</p>\r\n");
    }

    TMainForm form;
    form.move(40, 40);
    form.SetAboutBox(new TAboutBox(&form));
    auto* viewer = new TShowForm(&form);
    viewer->SetRulesSource([&form] { return form.CurrentRules(); });
    viewer->SetUtf8JobSource([&form] { return form.CurrentUtf8Job(); });
    form.SetShowForm(viewer);
    form.SetFileChooser([&](QWidget*) -> std::optional<QStringList> { return QStringList{index, team, news}; });
    // The controls, found by name as in the tests.
    auto* pageControl = Find<QTabWidget>(form, "PageControl");
    auto* defaultListBox = Find<QListView>(form, "DefaultListBox");
    auto* handleAllButton = Find<QPushButton>(form, "HandleAllButton");
    auto* transformListBox = Find<QListView>(form, "TransformListBox");
    auto* fromEdit = Find<QLineEdit>(form, "FromEdit");
    auto* toEdit = Find<QLineEdit>(form, "ToEdit");
    auto* addButton = Find<QPushButton>(form, "AddButton");
    auto* filesListGrid = Find<TFilesListGrid>(form, "FilesListGrid");
    auto* showButton = Find<QPushButton>(form, "ShowButton");
    auto* aboutButton = Find<QPushButton>(form, "AboutButton");
    auto* addFolderButton = Find<QPushButton>(form, "AddFolderButton");
    auto* startButton = Find<QPushButton>(form, "StartButton");
    auto* undoButton = Find<QPushButton>(form, "UndoButton");
    auto* handleOneButton = Find<QPushButton>(form, "HandleOneButton");
    form.show();
    form.activateWindow();
    WaitFor([&] { return form.isActiveWindow(); });

    // As a user would: all defaults into the current list, then the files.
    pageControl->setCurrentIndex(0);
    defaultListBox->setFocus();
    // The first start has them chosen already; ">>" would only say so.
    if (form.GetSession()->CurrentList()->rowCount() == 0) {
        handleAllButton->click();
    }
    WaitUntilIdle(form);
    transformListBox->selectionModel()->select(transformListBox->model()->index(2, 0), QItemSelectionModel::Select);
    fromEdit->setText(QStringLiteral("\u20AC"));
    toEdit->setText(QStringLiteral("&euro;"));
    bool ok = Save(&form, out.filePath(QStringLiteral("main-window-ersetzen.png")));
    pageControl->setCurrentIndex(1);
    addButton->click();
    WaitUntilIdle(form);
    ok = Save(&form, out.filePath(QStringLiteral("main-window.png"))) && ok;
    filesListGrid->SelectOnlyRow(0);
    ok = SaveModal([&] { showButton->click(); }, out.filePath(QStringLiteral("viewer-from-main.png"))) && ok;
    pageControl->setCurrentIndex(2);
    ok = Save(&form, out.filePath(QStringLiteral("main-window-optionen.png"))) && ok;
    pageControl->setCurrentIndex(1);
    ok = SaveModal([&] { aboutButton->click(); }, out.filePath(QStringLiteral("about-box.png"))) && ok;

    // A folder on its way in: the picture is taken while the window shows
    // the progress, which it does between two files.
    bool caught = false;
    const QMetaObject::Connection catcher =
        QObject::connect(&form, &TMainForm::WorkProgressed, [&](qulonglong done, qulonglong) {
            if (done == TBackgroundRun::kAhead && !caught) {
                caught = true;
                ok = Save(&form, out.filePath(QStringLiteral("main-window-progress.png"))) && ok;
            }
        });
    form.SetFolderChooser([&](QWidget*) -> std::optional<QString> { return site.filePath(QStringLiteral("archiv")); });
    addFolderButton->click();
    WaitUntilIdle(form);
    QObject::disconnect(catcher);
    ok = caught && ok;
    startButton->click();
    WaitUntilIdle(form);
    ok = Save(&form, out.filePath(QStringLiteral("main-window-converted.png"))) && ok;
    undoButton->click();
    WaitUntilIdle(form);

    // The same site moved to UTF-8: the job chosen on "Optionen", the counts
    // of what it changes, and the run.
    auto* utf8Job = Find<QRadioButton>(form, "Utf8JobRadio");
    auto* entitiesJob = Find<QRadioButton>(form, "EntitiesJobRadio");
    pageControl->setCurrentIndex(2);
    utf8Job->click();
    // The job's own options are enabled once the choice is taken in.
    WaitUntilIdle(form);
    Find<QCheckBox>(form, "DecodeEntitiesCheck")->click();
    WaitUntilIdle(form);
    ok = Save(&form, out.filePath(QStringLiteral("main-window-utf8-optionen.png"))) && ok;
    pageControl->setCurrentIndex(1);
    ok = Save(&form, out.filePath(QStringLiteral("main-window-utf8.png"))) && ok;
    startButton->click();
    WaitUntilIdle(form);
    ok = Save(&form, out.filePath(QStringLiteral("main-window-utf8-converted.png"))) && ok;
    undoButton->click();
    WaitUntilIdle(form);
    Find<QCheckBox>(form, "DecodeEntitiesCheck")->click();
    entitiesJob->click();
    WaitUntilIdle(form);

    // The boxes a user meets: the duplicate entry, a file that cannot be
    // read, a conversion stopped by it, and the open dialog.
    pageControl->setCurrentIndex(0);
    // Without a window manager nobody gives the focus back after a box.
    form.activateWindow();
    WaitFor([&] { return form.isActiveWindow(); });
    fromEdit->setFocus();
    WaitFor([&] { return fromEdit->hasFocus(); });
    fromEdit->setText(QStringLiteral("\u00E4"));
    toEdit->setText(QStringLiteral("&auml;"));
    ok = SaveModal(
             [&] {
                 handleOneButton->click();
                 WaitUntilIdle(form);
             },
             out.filePath(QStringLiteral("warning-box.png"))) &&
         ok;
    const QString pipe = site.filePath(QStringLiteral("pipe.html"));
    ok = ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0 && ok;
    const QString after = site.filePath(QStringLiteral("zuletzt.html"));
    WriteSample(after,
                "<p>Sch\xF6ne Gr\xFC\xDF"
                "e</p>\r\n");
    form.SetFileChooser([&](QWidget*) -> std::optional<QStringList> { return QStringList{pipe, after}; });
    pageControl->setCurrentIndex(1);
    ok = SaveModal(
             [&] {
                 addButton->click();
                 WaitUntilIdle(form);
             },
             out.filePath(QStringLiteral("error-box.png"))) &&
         ok;
    ok = SaveModal(
             [&] {
                 startButton->click();
                 WaitUntilIdle(form);
             },
             out.filePath(QStringLiteral("error-box-conversion.png"))) &&
         ok;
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
