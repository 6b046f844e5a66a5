// Times how long the viewer takes to open a large file with its matches
// coloured and counted, against the same viewer opening the same file with
// an empty current list (the text loaded, nothing coloured). Also draws the
// screenshot of the viewer for the documentation.
//
//   viewer_bench [--megabytes N] [--runs N] [--folder DIR]
//   viewer_bench --screenshot FILE.png
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ShowUnit.h"
#include "veradiroz/entries.h"
#include "veradiroz/matching.h"

using veradiroz::MatchRules;
using veradiroz::ui::TShowForm;

namespace {

// German-like HTML in Windows-1252: about one umlaut or sharp s every 300
// bytes, as in ordinary German prose, a few "(c)" and comments.
std::string GermanHtml(std::size_t size, bool oneLine, unsigned seed) {
    static const char* const plain[] = {
        "und", "der", "die", "das", "ein", "eine", "mit", "auf", "Verein", "Stadt", "Haus", "wir", "sind",
        "heute", "morgen", "Arbeit", "Seite", "Mitglieder", "Termine", "Jahr", "nach", "bei", "Kinder",
        "Sommer", "Abend", "Garten", "Wetter", "Bahnhof", "Zeitung", "Kirche", "Schule", "Konzert", "im",
        "den", "von", "zu", "es", "ist", "nicht", "auch", "sich", "wird", "Fest", "Programm", "Anmeldung",
    };
    static const char* const umlaut[] = {
        "B\xE4" "cker", "sch\xF6n", "Gr\xFC\xDF" "e", "Stra\xDF" "e", "\xFC" "ber", "Gr\xF6\xDF" "e",
        "\xD6" "ffnung", "\xC4" "rger", "\xDC" "bung", "m\xFCssen", "k\xF6nnen", "M\xFC" "nchen", "f\xFCr",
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
            html += "<!-- alte Fassung: Gr\xFC\xDF" "e an alle -->";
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

// Opens the viewer on path and waits until its first picture is drawn.
double OpenSeconds(TShowForm& form, const QString& path) {
    const auto start = std::chrono::steady_clock::now();
    form.FileName = path;
    form.show();
    form.findChild<QPlainTextEdit*>(QStringLiteral("Edit"))->viewport()->repaint();
    QCoreApplication::processEvents();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int Measure(const QString& folder, std::size_t megabytes, int runs) {
    QDir().mkpath(folder);
    struct Input {
        const char* name;
        std::size_t size;
        bool oneLine;
    };
    const Input inputs[] = {
        {"lines.html", megabytes << 20, false},
        {"one-line.html", (megabytes << 20) / 2, true},
    };
    const MatchRules defaults(veradiroz::DefaultEntries(), true);
    const MatchRules none({}, true);
    std::printf("%-14s %9s %8s %10s %10s %7s\n", "file", "bytes", "matches", "plain s", "coloured s", "ratio");
    for (const Input& input : inputs) {
        const std::string html = GermanHtml(input.size, input.oneLine, 1252);
        const QString path = QDir(folder).filePath(QString::fromLatin1(input.name));
        if (!WriteFile(path, html)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const std::size_t expected = veradiroz::FindViewMatches(veradiroz::MakeViewText(html), defaults).size();
        std::vector<double> plainTimes;
        std::vector<double> colouredTimes;
        for (int run = 0; run < runs; ++run) {
            for (const bool coloured : {false, true}) {
                TShowForm form;
                form.SetRulesSource([&] { return coloured ? defaults : none; });
                const double seconds = OpenSeconds(form, path);
                const std::size_t found = form.MatchList() ? form.MatchList()->size() : 0;
                if (found != (coloured ? expected : 0)) {
                    std::fprintf(stderr, "%s: %zu matches, want %zu\n", input.name, found, expected);
                    return 1;
                }
                (coloured ? colouredTimes : plainTimes).push_back(seconds);
                form.close();
            }
        }
        const double plain = Median(plainTimes);
        const double coloured = Median(colouredTimes);
        std::printf("%-14s %9zu %8zu %10.3f %10.3f %7.2f\n", input.name, html.size(), expected, plain, coloured,
                    coloured / plain);
    }
    return 0;
}

int Screenshot(const QString& png) {
    const QString path = QDir::temp().filePath(QStringLiteral("vereinsnachrichten.html"));
    if (!WriteFile(path, GermanHtml(6000, false, 7))) {
        return 1;
    }
    TShowForm form;
    form.SetRulesSource([] { return MatchRules(veradiroz::DefaultEntries(), true); });
    form.FileName = path;
    form.show();
    form.activateWindow();
    QCoreApplication::processEvents();
    for (int i = 0; i < 4; ++i) {
        form.findChild<QToolButton*>(QStringLiteral("NextButton"))->click();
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
    if (args.contains(QStringLiteral("--screenshot"))) {
        return Screenshot(value("--screenshot", QStringLiteral("viewer.png")));
    }
    const auto megabytes = value("--megabytes", QStringLiteral("10")).toULongLong();
    const int runs = value("--runs", QStringLiteral("5")).toInt();
    return Measure(value("--folder", QDir::temp().filePath(QStringLiteral("veradiroz-viewer-bench"))),
                   static_cast<std::size_t>(megabytes), std::max(runs, 1));
}
