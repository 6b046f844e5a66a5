// The viewer: one file with every match of the current list in red.
#pragma once

#include <QDialog>

#include <functional>

#include "veradiroz/matching.h"

namespace veradiroz::ui {

class TShowForm : public QDialog {
    Q_OBJECT
public:
    explicit TShowForm(QWidget* parent = nullptr);
    ~TShowForm() override;

    // Where the viewer reads the current list and the comment option, each
    // time it is shown.
    void SetRulesSource(std::function<MatchRules()> source);

    // The path to show; set before showing, cleared when the viewer closes.
    QString FileName;

    // Shows the viewer modally for FileName; returns when it is closed.
    void ShowModal();

private:
    std::function<MatchRules()> rulesSource_;
};

}  // namespace veradiroz::ui
