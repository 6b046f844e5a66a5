#include "main/Questions.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "app/Application.h"
#include "main/StatusTexts.h"
#include "veradiroz/file_list.h"

namespace veradiroz::ui {

void ShowFileFailures(std::span<const FileFailure> failures) {
    if (failures.empty()) {
        return;
    }
    TApplication::ShowErrorText(FailureBlocks(failures));
}

void ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warnung"), text, QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Without a parent the box is centred on the screen.
    box.exec();
}

bool ConfirmContradictedEncodings(QWidget* parent, std::size_t wrong) {
    QMessageBox box(QMessageBox::Question, parent->windowTitle(),
                    QString::fromStdString(ContradictedEncodingQuestion(wrong)), QMessageBox::NoButton, parent);
    QPushButton* convert = box.addButton(QStringLiteral("Trotzdem umwandeln"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == convert;
}

bool ConfirmStopAndQuit(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle),
                    QStringLiteral("Die Arbeit läuft noch. Nach der laufenden Datei anhalten und "
                                   "das Programm beenden?"),
                    QMessageBox::NoButton, parent);
    QPushButton* stop = box.addButton(QStringLiteral("Anhalten und beenden"), QMessageBox::AcceptRole);
    QPushButton* goOn = box.addButton(QStringLiteral("Weiterarbeiten"), QMessageBox::RejectRole);
    box.setDefaultButton(goOn);
    box.setEscapeButton(goOn);
    box.exec();
    return box.clickedButton() == stop;
}

LeaveAnswer AskLeavingLosesUndo(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle),
                    QStringLiteral("Die letzte Umwandlung kann danach nicht mehr rückgängig gemacht werden."),
                    QMessageBox::NoButton, parent);
    QPushButton* quit = box.addButton(QStringLiteral("Beenden"), QMessageBox::AcceptRole);
    QPushButton* stay = box.addButton(QStringLiteral("Nicht beenden"), QMessageBox::RejectRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.setCheckBox(new QCheckBox(QStringLiteral("Nicht mehr fragen"), &box));
    box.exec();
    if (box.clickedButton() != quit) {
        return {};
    }
    return {true, !box.checkBox()->isChecked()};
}

}  // namespace veradiroz::ui
