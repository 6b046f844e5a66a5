#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>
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

// The help, like the version, needs no display. A line the parser cannot
// read without the window's application (Qt's own options such as
// -platform) is left to it, which says what is wrong, as before.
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
