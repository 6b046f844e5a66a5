// Times the main window at its work on a folder of many small pages, side
// by side with `veradiroz-cli` on the same files in the same run: adding the
// folder (its files found and counted, the grid and the status line showing
// them), counting again after an option changes, and converting a fresh
// copy. The window is the program's own (TMainForm with its viewer and About
// box, as main.cpp builds it), shown on the page "Dateien", and every step
// goes through the clicks a user makes: "Ordner hinzufügen...", the check
// box "Kommentare ignorieren", "Start !". Each run checks the window's
// places against the command line's count and the window's converted files
// against the command line's, byte for byte.
//
//   window_bench --cli PATH --folder DIR [--runs N] [--accessibility on|off] [--sort name|count]
//                [--screenshot FILE.png] [--sets defaults|full]
//
// --sets full adds both full sets (named and numeric) after the eight
// defaults, as the window's "Hinzufügen" of each does, and gives the command
// line the same list (--defaults --all-named --all-numeric).
//
// --sort clicks that column's header before the files are added, so that
// the rows go through the sorting (by name, with numbers read as numbers).
// --screenshot keeps a picture of the window after the first run's adding.
//
// --accessibility says whether the run is meant to have the accessibility
// bridge active; the benchmark stops when QAccessible::isActive() says
// otherwise, so that a figure "on" is never taken with it off.
#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/About.h"
#include "app/Application.h"
#include "work/EntryListModel.h"
#include "work/FileListModel.h"
#include "main/MainUnit.h"
#include "work/Session.h"
#include "viewer/ShowUnit.h"
#include "veradiroz/entity_sets.h"

using namespace veradiroz::ui;

namespace {

[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "window_bench: %s\n", qPrintable(message));
    std::exit(1);
}

void CopyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!QFile::copy(file, to + QLatin1Char('/') + it.fileName())) {
            Fail(QStringLiteral("cannot copy %1").arg(file));
        }
    }
}

bool SameFolders(const QString& a, const QString& b) {
    const QStringList names = QDir(a).entryList(QDir::Files, QDir::Name);
    if (names != QDir(b).entryList(QDir::Files, QDir::Name)) {
        return false;
    }
    for (const QString& name : names) {
        QFile fa(a + QLatin1Char('/') + name);
        QFile fb(b + QLatin1Char('/') + name);
        if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.readAll() != fb.readAll()) {
            return false;
        }
    }
    return true;
}

// Seconds a run of the command line takes, its output in *out.
double TimeCli(const QString& cli, const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(cli, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        Fail(QStringLiteral("%1 %2 failed: %3").arg(cli, arguments.join(u' '), process.readAllStandardError()));
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (out != nullptr) {
        *out = process.readAllStandardOutput();
    }
    return seconds;
}

// The places a `count` listing adds up to.
unsigned long long Places(const QByteArray& listing) {
    unsigned long long places = 0;
    for (const QByteArray& line : listing.split('\n')) {
        if (!line.isEmpty()) {
            places += line.left(line.indexOf('\t')).toULongLong();
        }
    }
    return places;
}

// Runs the event loop from the click until the signal has come and the
// window has taken in everything queued after it; seconds.
template <typename Signal>
double TimeUntil(Session* session, Signal signal, const std::function<void()>& click) {
    QEventLoop loop;
    bool done = false;
    const QMetaObject::Connection connection = QObject::connect(session, signal, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] { loop.quit(); });
    watchdog.start(600000);
    QElapsedTimer timer;
    timer.start();
    click();
    if (!done) {
        loop.exec();
    }
    QCoreApplication::processEvents();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    QObject::disconnect(connection);
    if (!done) {
        Fail(QStringLiteral("the window never finished"));
    }
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
    double cliCount = 0, add = 0, recount = 0, cliConvert = 0, convert = 0, convertIdle = 0;
    bool accessible = false;  // the bridge active while the rows came in
};

template <typename T>
T* Child(QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QLatin1String(name));
    if (child == nullptr) {
        Fail(QStringLiteral("no control %1").arg(QLatin1String(name)));
    }
    return child;
}

struct Choices {
    QString cli;
    QString folder;
    int sortColumn = -1;
    QString screenshot;
    bool fullSets = false;
};

Figures OneRun(const Choices& choices, int pages, const QString& work) {
    const QString& cli = choices.cli;
    const QString& folder = choices.folder;
    Figures figures;
    const QString forWindow = work + QStringLiteral("/window");
    const QString forCli = work + QStringLiteral("/cli");
    CopyFolder(folder, forWindow);
    CopyFolder(folder, forCli);

    TMainForm form;
    form.SetAboutBox(new TAboutBox(&form));
    auto* showForm = new TShowForm(&form);
    showForm->SetRulesSource([&form] { return form.CurrentRules(); });
    form.SetShowForm(showForm);
    form.SetFolderChooser([&forWindow](QWidget*) { return std::optional<QString>(forWindow); });
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        Fail(QStringLiteral("the window was not shown"));
    }
    Child<QTabWidget>(&form, "PageControl")->setCurrentIndex(1);  // "Dateien"
    QCoreApplication::processEvents();
    Session* session = form.GetSession();
    QStringList entries{QStringLiteral("--defaults")};
    if (choices.fullSets) {
        session->CurrentList()->AddAll(veradiroz::EntriesOf(veradiroz::EntrySet::AllNamed));
        session->CurrentList()->AddAll(veradiroz::EntriesOf(veradiroz::EntrySet::AllNumeric));
        entries << QStringLiteral("--all-named") << QStringLiteral("--all-numeric");
    }
    auto* status = Child<QLabel>(&form, "StatusLabel");
    auto* grid = Child<QTableView>(&form, "FilesListGrid");
    if (choices.sortColumn >= 0) {
        QHeaderView* header = grid->horizontalHeader();
        const int x = header->sectionViewportPosition(choices.sortColumn) + header->sectionSize(choices.sortColumn) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        if (header->sortIndicatorSection() != choices.sortColumn) {
            Fail(QStringLiteral("the click on the header did not sort"));
        }
    }

    QByteArray listing;
    figures.cliCount = TimeCli(
        cli, QStringList{QStringLiteral("count")} + entries + QStringList{QStringLiteral("-r"), forWindow}, &listing);
    figures.add = TimeUntil(session, &Session::Added, [&] { Child<QPushButton>(&form, "AddFolderButton")->click(); });
    figures.accessible = QAccessible::isActive();
    const unsigned long long places = session->Files()->List().Totals().places;
    if (session->Files()->rowCount() != pages) {
        Fail(QStringLiteral("%1 rows for %2 pages").arg(session->Files()->rowCount()).arg(pages));
    }
    if (places != Places(listing)) {
        Fail(QStringLiteral("the window counted %1 places, the command line %2").arg(places).arg(Places(listing)));
    }
    const QString addedStatus = status->text();
    if (!choices.screenshot.isEmpty()) {
        QCoreApplication::processEvents();
        if (!form.grab().save(choices.screenshot)) {
            Fail(QStringLiteral("cannot write %1").arg(choices.screenshot));
        }
    }

    // "Kommentare ignorieren" off, then on again: two recounts.
    auto* comments = Child<QCheckBox>(&form, "NoCommentsCheck");
    std::vector<double> recounts;
    for (int i = 0; i < 2; ++i) {
        recounts.push_back(TimeUntil(session, &Session::Recounted, [&] { comments->click(); }));
    }
    figures.recount = *std::max_element(recounts.begin(), recounts.end());
    if (session->Files()->List().Totals().places != places || status->text() != addedStatus) {
        Fail(QStringLiteral("the recount under the first options again gave %1").arg(status->text()));
    }

    figures.cliConvert = TimeCli(cli, QStringList{QStringLiteral("convert")} + entries +
                                          QStringList{QStringLiteral("--keep-going"), QStringLiteral("-r"), forCli});
    QElapsedTimer untilIdle;
    untilIdle.start();
    figures.convert =
        TimeUntil(session, &Session::Converted, [&] { Child<QPushButton>(&form, "StartButton")->click(); });
    if (session->Working()) {
        TimeUntil(session, &Session::Recounted, [] {});
    }
    figures.convertIdle = static_cast<double>(untilIdle.nsecsElapsed()) / 1e9;
    if (!SameFolders(forWindow, forCli)) {
        Fail(QStringLiteral("the window's conversion differs from the command line's"));
    }
    std::printf("  %s\n", qPrintable(status->text()));
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    Choices choices;
    QString& cli = choices.cli;
    QString& folder = choices.folder;
    QString accessibility;
    int runs = 3;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--cli")) {
            cli = args[i + 1];
        } else if (args[i] == QStringLiteral("--folder")) {
            folder = args[i + 1];
        } else if (args[i] == QStringLiteral("--runs")) {
            runs = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QStringLiteral("--sort")) {
            choices.sortColumn =
                args[i + 1] == QStringLiteral("name") ? FileListModel::NameColumn : FileListModel::CountColumn;
        } else if (args[i] == QStringLiteral("--screenshot")) {
            choices.screenshot = args[i + 1];
        } else if (args[i] == QStringLiteral("--sets")) {
            choices.fullSets = args[i + 1] == QStringLiteral("full");
        } else if (args[i] == QStringLiteral("--accessibility")) {
            accessibility = args[i + 1];
        } else {
            Fail(QStringLiteral("unknown argument %1").arg(args[i]));
        }
    }
    if (cli.isEmpty() || folder.isEmpty()) {
        Fail(
            QStringLiteral("usage: window_bench --cli PATH --folder DIR [--runs N] [--accessibility on|off] "
                           "[--sort name|count] [--screenshot FILE.png] [--sets defaults|full]"));
    }
    // The first start's settings: the eight default entries, every option
    // as it comes; never those of whoever runs the benchmark.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));

    const int pages = static_cast<int>(QDir(folder).entryList(QDir::Files).size());
    std::vector<Figures> all;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir work;
        all.push_back(OneRun(choices, pages, work.path()));
        choices.screenshot.clear();
        const bool active = all.back().accessible;
        if (!accessibility.isEmpty() && active != (accessibility == QStringLiteral("on"))) {
            Fail(QStringLiteral("accessibility is %1, the run asked for %2")
                     .arg(active ? QStringLiteral("on") : QStringLiteral("off"), accessibility));
        }
        const Figures& f = all.back();
        std::printf(
            "run %d: cli count %.3f s, add %.3f s, recount %.3f s, cli convert %.3f s, convert %.3f s "
            "(idle after its recount %.3f s), accessibility %s\n",
            run + 1, f.cliCount, f.add, f.recount, f.cliConvert, f.convert, f.convertIdle, active ? "on" : "off");
        std::fflush(stdout);
    }
    auto median = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : all) {
            values.push_back(f.*field);
        }
        return Median(values);
    };
    const double cliCount = median(&Figures::cliCount);
    const double add = median(&Figures::add);
    const double recount = median(&Figures::recount);
    const double cliConvert = median(&Figures::cliConvert);
    const double convert = median(&Figures::convert);
    const double convertIdle = median(&Figures::convertIdle);
    const QByteArray platform = QGuiApplication::platformName().toUtf8();
    const char* sorted = choices.sortColumn < 0                            ? "unsorted"
                         : choices.sortColumn == FileListModel::NameColumn ? "sorted by name"
                                                                           : "sorted by count";
    std::printf("\n%d pages, platform %s, accessibility %s, %s, %s, median of %d runs:\n", pages, platform.constData(),
                QAccessible::isActive() ? "on" : "off", sorted,
                choices.fullSets ? "both full sets" : "the eight defaults", runs);
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("  add and count  %.3f s   cli count   %.3f s   x %.2f (target 2.00: %s)\n", add, cliCount,
                add / cliCount, verdict(add <= 2 * cliCount));
    std::printf("  convert        %.3f s   cli convert %.3f s   x %.2f (target 1.30: %s)\n", convert, cliConvert,
                convert / cliConvert, verdict(convert <= 1.3 * cliConvert));
    std::printf("  convert, until idle after its recount %.3f s   x %.2f\n", convertIdle, convertIdle / cliConvert);
    std::printf(
        "  recount after an option change %.3f s (slower of two; target 0.300: %s)   x %.2f cli count "
        "(target 1.50: %s)\n",
        recount, verdict(recount < 0.3), recount / cliCount, verdict(recount <= 1.5 * cliCount));
    return 0;
}
