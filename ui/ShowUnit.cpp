#include "ShowUnit.h"

namespace veradiroz::ui {

TShowForm::TShowForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Betrachter:"));
}

TShowForm::~TShowForm() = default;

void TShowForm::SetRulesSource(std::function<MatchRules()> source) { rulesSource_ = std::move(source); }

void TShowForm::ShowModal() {
    exec();
    FileName.clear();
}

}  // namespace veradiroz::ui
