#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/About.h"
#include "app/Application.h"
#include "main/MainUnit.h"
#include "viewer/ShowUnit.h"
#include "veradiroz/version.h"

namespace {

// Answered before the application is made, which needs a display: the
// version is asked for in terminals and scripts where there may be none.
bool AsksForVersion(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "-V") == 0 || std::strcmp(argv[i], "--version") == 0) {
            return true;
        }
    }
    return false;
}

bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            return true;
        }
    }
    return false;
}

void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Setzt Umlaute, ß und (c) in HTML-Dateien als HTML-Entities."));
    parser.addHelpOption();
    // Listed for --help; AsksForVersion answers it.
    parser.addOption(QCommandLineOption({QStringLiteral("V"), QStringLiteral("version")},
                                        QStringLiteral("Zeigt Name und Version des Programms.")));
    parser.addPositionalArgument(QStringLiteral("pfade"), QStringLiteral("Dateien und Ordner für die Liste"),
                                 QStringLiteral("[DATEI|ORDNER]..."));
}

// Qt's own options, which only the window's application takes off the line.
bool IsQtOption(const QString& name) {
    static const QStringList names = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qmljsdebugger"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("reverse"),
        QStringLiteral("session"),
        QStringLiteral("display"),
        QStringLiteral("geometry"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
        QStringLiteral("widgetcount"),
        QStringLiteral("title"),
        QStringLiteral("name"),
        QStringLiteral("dialogs"),
        QStringLiteral("nograb"),
        QStringLiteral("dograb"),
        QStringLiteral("sync"),
        QStringLiteral("visual"),
        QStringLiteral("ncols"),
        QStringLiteral("cmap"),
        QStringLiteral("fn"),
        QStringLiteral("font"),
        QStringLiteral("bg"),
        QStringLiteral("background"),
        QStringLiteral("fg"),
        QStringLiteral("foreground"),
        QStringLiteral("btn"),
        QStringLiteral("button"),
        QStringLiteral("im"),
        QStringLiteral("inputstyle"),
        QStringLiteral("testability"),
    };
    return names.contains(name);
}

// The help, like the version, needs no display. A line with an option
// nobody knows gets the parser's message here too; one with Qt's own options
// (such as -platform) is left to the window's application, which takes them.
void AnswerHelpWithoutDisplay(int argc, char** argv) {
    int count = argc;
    QCoreApplication core(count, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veradiroz"));
    veradiroz::ui::TApplication::LoadGermanTranslations(core);
    QCommandLineParser parser;
    Describe(parser);
    if (parser.parse(QCoreApplication::arguments())) {
        parser.showHelp(0);  // exits
    }
    const QStringList arguments = QCoreApplication::arguments();
    const bool qtOptions = std::any_of(arguments.begin() + 1, arguments.end(), [](const QString& argument) {
        if (!argument.startsWith(u'-')) {
            return false;
        }
        const QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1).section(u'=', 0, 0);
        return IsQtOption(name);
    });
    if (!qtOptions) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veradiroz::ui;

    // Past a file size limit (ulimit -f) a write fails with EFBIG, which the
    // error box names, instead of ending the window and its undo.
    std::signal(SIGXFSZ, SIG_IGN);
    if (AsksForVersion(argc, argv)) {
        std::printf("veradiroz %s\n", veradiroz::kVersion);
        return 0;
    }
    if (AsksForHelp(argc, argv)) {
        AnswerHelpWithoutDisplay(argc, argv);
    }
    TApplication app(argc, argv);

    QCommandLineParser parser;
    Describe(parser);
    parser.process(app);
    QStringList paths;
    for (const QString& argument : parser.positionalArguments()) {
        paths << QFileInfo(argument).absoluteFilePath();
    }

    // The About box and the viewer live as children of the main window.
    std::unique_ptr<TMainForm> mainForm;
    TApplication::RunGuarded([&] {
        mainForm = std::make_unique<TMainForm>();
        mainForm->SetAboutBox(new TAboutBox(mainForm.get()));
        auto* showForm = new TShowForm(mainForm.get());
        showForm->SetRulesSource([form = mainForm.get()] { return form->CurrentRules(); });
        showForm->SetUtf8JobSource([form = mainForm.get()] { return form->CurrentUtf8Job(); });
        mainForm->SetShowForm(showForm);
    });
    if (!mainForm) {
        return 1;
    }
    TApplication::RunGuarded([&] { mainForm->show(); });
    if (!mainForm->isVisible()) {
        return 1;
    }
    TApplication::RunGuarded([&] { mainForm->AddPaths(paths); });
    return app.exec();
}
