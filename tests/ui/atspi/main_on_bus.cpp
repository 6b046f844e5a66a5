// The main window with its viewer, for the check through the accessibility
// bus: the files named on the command line listed, the default entries
// chosen, until the window is closed.
#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "app/Application.h"
#include "main/MainUnit.h"
#include "viewer/ShowUnit.h"

int main(int argc, char** argv) {
    veradiroz::ui::TApplication app(argc, argv);
    veradiroz::ui::TMainForm form;
    auto* viewer = new veradiroz::ui::TShowForm(&form);
    viewer->SetRulesSource([&form] { return form.CurrentRules(); });
    viewer->SetLoadWait(std::chrono::minutes(1));
    form.SetShowForm(viewer);
    form.show();
    form.activateWindow();
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        paths << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    }
    form.AddPaths(paths);
    return app.exec();
}
