// The viewer on its own, for the check through the accessibility bus: shows
// the file named on the command line with the default entries until the
// window is closed.
#include <QApplication>

#include "viewer/ShowUnit.h"
#include "veradiroz/entries.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    veradiroz::ui::TShowForm form;
    form.SetRulesSource([] { return veradiroz::MatchRules(veradiroz::DefaultEntries(), true); });
    form.SetLoadWait(std::chrono::minutes(1));
    form.FileName = QString::fromLocal8Bit(argv[1]);
    form.FormShow();
    form.show();
    // No window manager runs under the test's X server to give it the focus.
    form.activateWindow();
    QObject::connect(&form, &QDialog::finished, &app, &QApplication::quit);
    return app.exec();
}
