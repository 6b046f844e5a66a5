#include <memory>

#include "About.h"
#include "Application.h"
#include "MainUnit.h"
#include "ShowUnit.h"

int main(int argc, char** argv) {
    using namespace veradiroz::ui;

    TApplication app(argc, argv);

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
    return app.exec();
}
