// Times the viewer opening large files, side by side with the engine's own
// work on the same file (`veradiroz-cli matches --defaults`): a file of
// ordinary lines and a page of one line. Each opening runs in a process of
// its own and reports the time to its first picture, its peak memory, the
// time of each step of "Vor", the longest the window froze while the file
// loaded beside it, and the time to the preview and to a find of "verein".
// Every run checks the viewer's match count against the command line's, the
// preview's places against the matches and the places found against a
// plain count. Also draws the screenshot of the viewer for
// the documentation.
//
//   viewer_bench --cli PATH [--megabytes N] [--one-line-megabytes N] [--runs N] [--steps N] [--folder DIR]
//   viewer_bench --screenshot FILE.png [--mode preview|utf8-preview|find]
//   viewer_bench --open FILE [--steps N] [--empty-list]     (one opening, for the above)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "viewer/ShowUnit.h"
#include "veradiroz/entries.h"
#include "veradiroz/matching.h"
#include "veradiroz/to_utf8.h"

using veradiroz::MatchRules;
using veradiroz::ui::TShowForm;

namespace {

// German-like HTML in Windows-1252: about one umlaut or sharp s every 300
// bytes, as in ordinary German prose, a few "(c)" and comments.
std::string GermanHtml(std::size_t size, bool oneLine, unsigned seed) {
    static const char* const plain[] = {
        "und",     "der",     "die",    "das",    "ein",     "eine",   "mit",    "auf",      "Verein",
        "Stadt",   "Haus",    "wir",    "sind",   "heute",   "morgen", "Arbeit", "Seite",    "Mitglieder",
        "Termine", "Jahr",    "nach",   "bei",    "Kinder",  "Sommer", "Abend",  "Garten",   "Wetter",
        "Bahnhof", "Zeitung", "Kirche", "Schule", "Konzert", "im",     "den",    "von",      "zu",
        "es",      "ist",     "nicht",  "auch",   "sich",    "wird",   "Fest",   "Programm", "Anmeldung",
    };
    static const char* const umlaut[] = {
        "B\xE4"
        "cker",
        "sch\xF6n",
        "Gr\xFC\xDF"
        "e",
        "Stra\xDF"
        "e",
        "\xFC"
        "ber",
        "Gr\xF6\xDF"
        "e",
        "\xD6"
        "ffnung",
        "\xC4"
        "rger",
        "\xDC"
        "bung",
        "m\xFCssen",
        "k\xF6nnen",
        "M\xFC"
        "nchen",
        "f\xFCr",
    };
    std::mt19937 rng(seed);
    std::string html = "<html><head><title>Vereinsnachrichten</title></head><body>";
    const char* const end = oneLine ? " " : "\r\n";
    html += end;
    std::size_t lineStart = html.size();
    std::size_t nextUmlaut = html.size() + 300;
    while (html.size() < size) {
        const auto pick = rng() % 1000;
        if (pick < 4) {
            html +=
                "<!-- alte Fassung: Gr\xFC\xDF"
                "e an alle -->";
        } else if (pick < 6) {
            html += "(c) 2001 Verein";
        } else if (pick < 40) {
            html += rng() % 2 ? "<p>" : "</p>";
        } else if (html.size() >= nextUmlaut) {
            html += umlaut[rng() % std::size(umlaut)];
            nextUmlaut = html.size() + 250 + rng() % 300;
        } else {
            html += plain[rng() % std::size(plain)];
        }
        html += ' ';
        if (!oneLine && html.size() - lineStart > 72) {
            html += end;
            lineStart = html.size();
        }
    }
    html += "</body></html>";
    html += end;
    return html;
}

bool WriteFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::uint64_t StatusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').front().toULongLong() * 1024;
        }
    }
    return 0;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the event loop until done() holds, and gives the longest time the
// loop went without running a 5 ms timer: how long the window was frozen.
double LongestStall(const std::function<bool()>& done) {
    QTimer tick;
    auto last = std::chrono::steady_clock::now();
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    });
    tick.start(5);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const auto now = std::chrono::steady_clock::now();
    return std::max(longest, std::chrono::duration<double>(now - last).count());
}

// One opening in a process of its own, so that its peak memory is its own:
// prints seconds to the first picture, the growth of the peak resident
// memory over the memory before, the number of matches, the slowest and
// median step of "Vor" in milliseconds, the longest the window was frozen
// while the file loaded beside it (ms), the seconds to the preview and its
// places, and the seconds a find of "verein" took with the places found.
int OpenOnce(const QString& path, bool coloured, int steps) {
    TShowForm form;
    const MatchRules defaults(veradiroz::DefaultEntries(), true);
    const MatchRules none({}, true);
    form.SetRulesSource([&] { return coloured ? defaults : none; });
    // The opening returns at once and the file loads beside the window.
    form.SetLoadWait(std::chrono::milliseconds(0));
    QWidget* view = form.findChild<QWidget*>(QStringLiteral("Edit"));
    auto* viewport = view->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    QCoreApplication::processEvents();
    const std::uint64_t before = StatusBytes("VmRSS");
    {
        // Starts the peak anew from the memory in use now.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) {
            clear.write("5");
        }
    }
    const auto start = std::chrono::steady_clock::now();
    form.FileName = path;
    form.FormShow();
    form.show();
    const double stall = LongestStall([&] { return !form.Loading(); });
    viewport->repaint();
    QCoreApplication::processEvents();
    const double seconds = Since(start);
    const std::uint64_t peak = StatusBytes("VmHWM");
    const std::size_t found = form.MatchList() ? form.MatchList()->size() : 0;

    std::vector<double> stepTimes;
    auto* next = form.findChild<QToolButton*>(QStringLiteral("NextButton"));
    for (int i = 0; i < steps && coloured && found > 0; ++i) {
        const auto stepStart = std::chrono::steady_clock::now();
        next->click();
        viewport->repaint();
        stepTimes.push_back(Since(stepStart) * 1000);
    }

    double previewSeconds = 0;
    std::size_t places = 0;
    double findSeconds = 0;
    std::size_t hits = 0;
    if (coloured) {
        const auto previewStart = std::chrono::steady_clock::now();
        form.findChild<QToolButton*>(QStringLiteral("PreviewButton"))->click();
        static_cast<void>(LongestStall([&] { return !form.Loading(); }));
        viewport->repaint();
        previewSeconds = Since(previewStart);
        places = form.MatchList() ? form.MatchList()->size() : 0;

        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        auto* result = form.findChild<QLabel*>(QStringLiteral("FindResult"));
        const auto findStart = std::chrono::steady_clock::now();
        form.findChild<QLineEdit*>(QStringLiteral("FindEdit"))->setText(QStringLiteral("verein"));
        static_cast<void>(LongestStall([&] { return !result->text().startsWith(u'S'); }));
        findSeconds = Since(findStart);
        hits = form.FindHits().size();
    }
    std::printf("%.4f %llu %zu %.2f %.2f %.1f %.4f %zu %.4f %zu\n", seconds,
                static_cast<unsigned long long>(peak > before ? peak - before : 0), found,
                stepTimes.empty() ? 0.0 : *std::max_element(stepTimes.begin(), stepTimes.end()), Median(stepTimes),
                stall * 1000, previewSeconds, places, findSeconds, hits);
    form.close();
    return 0;
}

struct Opening {
    double seconds = 0;
    double peakBytes = 0;
    std::size_t matches = 0;
    double slowestStepMs = 0;
    double medianStepMs = 0;
    double stallMs = 0;
    double previewSeconds = 0;
    std::size_t places = 0;
    double findSeconds = 0;
    std::size_t hits = 0;
};

bool RunOpening(const QString& path, bool coloured, int steps, Opening& result) {
    QProcess child;
    QStringList args{QStringLiteral("--open"), path, QStringLiteral("--steps"), QString::number(steps)};
    if (!coloured) {
        args << QStringLiteral("--empty-list");
    }
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "viewer run failed: %s\n", child.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 10) {
        return false;
    }
    result = {fields[0].toDouble(),
              fields[1].toDouble(),
              static_cast<std::size_t>(fields[2].toULongLong()),
              fields[3].toDouble(),
              fields[4].toDouble(),
              fields[5].toDouble(),
              fields[6].toDouble(),
              static_cast<std::size_t>(fields[7].toULongLong()),
              fields[8].toDouble(),
              static_cast<std::size_t>(fields[9].toULongLong())};
    return true;
}

// Times `veradiroz-cli matches --defaults FILE`, its records going to a file;
// gives the number of records, or -1 when it failed.
long long RunCli(const QString& cli, const QString& path, const QString& out, double& seconds) {
    QProcess child;
    child.setStandardOutputFile(out);
    const auto start = std::chrono::steady_clock::now();
    child.start(cli, {QStringLiteral("matches"), QStringLiteral("--defaults"), path});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        return -1;
    }
    seconds = Since(start);
    QFile records(out);
    if (!records.open(QIODevice::ReadOnly)) {
        return -1;
    }
    long long lines = 0;
    while (!records.atEnd()) {
        lines += records.read(1 << 20).count('\n');
    }
    return lines;
}

int Measure(const QString& folder, const QString& cli, std::size_t megabytes, std::size_t oneLineMegabytes, int runs,
            int steps) {
    QDir().mkpath(folder);
    struct Input {
        const char* name;
        std::size_t size;
        bool oneLine;
    };
    const Input inputs[] = {
        {"lines.html", megabytes << 20, false},
        {"one-line.html", oneLineMegabytes << 20, true},
    };
    std::printf("%-14s %11s %7s %7s %8s %8s %6s %7s %7s %8s %6s %8s %9s %7s\n", "file", "bytes", "matches", "cli s",
                "empty s", "open s", "x cli", "Vor max", "Vor med", "peak MB", "x file", "stall ms", "preview s",
                "find s");
    for (const Input& input : inputs) {
        const std::string html = GermanHtml(input.size, input.oneLine, 1252);
        const QString path = QDir(folder).filePath(QString::fromLatin1(input.name));
        if (!WriteFile(path, html)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // What the find must find: "verein" in any letter case.
        std::string lower = html;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        std::size_t wantedHits = 0;
        for (std::size_t at = lower.find("verein"); at != std::string::npos; at = lower.find("verein", at + 6)) {
            ++wantedHits;
        }
        const QString records = QDir(folder).filePath(QStringLiteral("records.txt"));
        std::vector<double> cliTimes;
        std::vector<double> emptyTimes;
        std::vector<double> openTimes;
        std::vector<double> slowest;
        std::vector<double> medians;
        std::vector<double> peaks;
        std::vector<double> stalls;
        std::vector<double> previewTimes;
        std::vector<double> findTimes;
        long long matches = 0;
        for (int run = 0; run < runs; ++run) {
            double cliSeconds = 0;
            const long long expected = RunCli(cli, path, records, cliSeconds);
            Opening empty;
            Opening coloured;
            if (expected < 0 || !RunOpening(path, false, 0, empty) || !RunOpening(path, true, steps, coloured)) {
                std::fprintf(stderr, "%s: a run failed\n", input.name);
                return 1;
            }
            if (coloured.matches != static_cast<std::size_t>(expected) || empty.matches != 0) {
                std::fprintf(stderr, "%s: the viewer found %zu matches, the command line %lld\n", input.name,
                             coloured.matches, expected);
                return 1;
            }
            // The default entries rescan nothing: each match is one replacement.
            if (coloured.places != coloured.matches || coloured.hits != wantedHits) {
                std::fprintf(stderr, "%s: %zu places in the preview, %zu found of %zu\n", input.name, coloured.places,
                             coloured.hits, wantedHits);
                return 1;
            }
            matches = expected;
            stalls.push_back(std::max(coloured.stallMs, empty.stallMs));
            previewTimes.push_back(coloured.previewSeconds);
            findTimes.push_back(coloured.findSeconds);
            cliTimes.push_back(cliSeconds);
            emptyTimes.push_back(empty.seconds);
            openTimes.push_back(coloured.seconds);
            slowest.push_back(coloured.slowestStepMs);
            medians.push_back(coloured.medianStepMs);
            peaks.push_back(coloured.peakBytes);
        }
        QFile::remove(records);
        const double open = Median(openTimes);
        const double cliTime = Median(cliTimes);
        const double peak = *std::max_element(peaks.begin(), peaks.end());
        std::printf("%-14s %11zu %7lld %7.3f %8.3f %8.3f %6.1f %7.1f %7.1f %8.1f %6.2f %8.1f %9.3f %7.3f\n", input.name,
                    html.size(), matches, cliTime, Median(emptyTimes), open, open / cliTime,
                    *std::max_element(slowest.begin(), slowest.end()), Median(medians), peak / (1 << 20),
                    peak / static_cast<double>(html.size()), *std::max_element(stalls.begin(), stalls.end()),
                    Median(previewTimes), Median(findTimes));
    }
    return 0;
}

// The viewer after four clicks on "Vor"; with "preview" the preview on and
// the same place selected, with "utf8-preview" the same for the move to
// UTF-8, with "find" the find bar searching "verein".
int Screenshot(const QString& png, const QString& mode) {
    const QString path = QDir::temp().filePath(QStringLiteral("vereinsnachrichten.html"));
    if (!WriteFile(path, GermanHtml(6000, false, 7))) {
        return 1;
    }
    TShowForm form;
    form.SetRulesSource([] { return MatchRules(veradiroz::DefaultEntries(), true); });
    if (mode == QLatin1String("utf8-preview")) {
        form.SetUtf8JobSource([] { return std::optional<veradiroz::Utf8Job>(veradiroz::Utf8Job{}); });
    }
    form.SetLoadWait(std::chrono::minutes(1));
    form.FileName = path;
    form.FormShow();
    form.show();
    form.activateWindow();
    QCoreApplication::processEvents();
    for (int i = 0; i < 4; ++i) {
        form.findChild<QToolButton*>(QStringLiteral("NextButton"))->click();
    }
    if (mode == QLatin1String("preview") || mode == QLatin1String("utf8-preview")) {
        form.findChild<QToolButton*>(QStringLiteral("PreviewButton"))->click();
    } else if (mode == QLatin1String("find")) {
        QWidget* view = form.findChild<QWidget*>(QStringLiteral("Edit"));
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("FindEdit")), QStringLiteral("verein"));
        auto* result = form.findChild<QLabel*>(QStringLiteral("FindResult"));
        static_cast<void>(LongestStall([&] { return !result->text().startsWith(u'S'); }));
        QTest::keyClick(view, Qt::Key_F3);
    }
    QCoreApplication::processEvents();
    const bool saved = form.grab().save(png);
    form.close();
    QFile::remove(path);
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto value = [&](const char* option, const QString& fallback) {
        const auto i = args.indexOf(QString::fromLatin1(option));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const int steps = value("--steps", QStringLiteral("40")).toInt();
    if (args.contains(QStringLiteral("--screenshot"))) {
        return Screenshot(value("--screenshot", QStringLiteral("viewer.png")), value("--mode", QString()));
    }
    if (args.contains(QStringLiteral("--open"))) {
        return OpenOnce(value("--open", QString()), !args.contains(QStringLiteral("--empty-list")), steps);
    }
    const QString cli = value("--cli", QString());
    if (cli.isEmpty()) {
        std::fprintf(stderr, "usage: viewer_bench --cli PATH [--megabytes N] [--one-line-megabytes N] [--runs N]\n");
        return 2;
    }
    const auto megabytes = value("--megabytes", QStringLiteral("100")).toULongLong();
    const auto oneLine = value("--one-line-megabytes", QStringLiteral("5")).toULongLong();
    const int runs = value("--runs", QStringLiteral("3")).toInt();
    return Measure(value("--folder", QDir::temp().filePath(QStringLiteral("veradiroz-viewer-bench"))), cli,
                   static_cast<std::size_t>(megabytes), static_cast<std::size_t>(oneLine), std::max(runs, 1),
                   std::max(steps, 0));
}
