#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <memory>

#include "About.h"
#include "Application.h"
#include "MainUnit.h"
#include "ShowUnit.h"

int main(int argc, char** argv) {
    using namespace veradiroz::ui;

    TApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Setzt Umlaute, \u00DF und (c) in HTML-Dateien als HTML-Entities."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("pfade"), QStringLiteral("Dateien und Ordner f\u00FCr die Liste"),
                                 QStringLiteral("[DATEI|ORDNER]..."));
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
