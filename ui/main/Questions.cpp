/*
 * Puts the program's warnings and questions on the screen and turns the button clicked into a
 * plain answer for the caller. A question runs a modal QMessageBox and compares clickedButton()
 * with the buttons it added itself. The default button and Esc both lie on the answer that changes
 * nothing, so a hasty Enter or closing the box does not convert, delete or quit. Acting on the
 * answer is left to the caller.
 */
#include "main/Questions.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "app/Application.h"
#include "main/StatusTexts.h"
#include "veradiroz/file_list.h"

namespace veradiroz::ui {

void ShowFileFailures(std::span<const FileError> failures) {
    // Callers may pass their failures on unchecked: with none, no message comes up.
    if (failures.empty()) {
        return;
    }
    TApplication::ShowErrorText(FailureBlocks(failures));
}

void ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warnung"), text, QMessageBox::NoButton);
    // The button is added by hand instead of using a standard one, so its label does not depend on
    // Qt's translations. As the escape button it also answers Esc and the closing of the box.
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
    // Anything but the convert button counts as a no, Esc included.
    return box.clickedButton() == convert;
}

StopAnswer AskStopAndQuit(QWidget* parent, bool converting) {
    // Stopping a conversion keeps what it has done: the files converted so
    // far stay so unless put back before leaving.
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle),
                    converting ? QStringLiteral("Die Umwandlung läuft noch. Nach der laufenden Datei anhalten "
                                                "und das Programm beenden?\n\nDie schon umgewandelten "
                                                "Dateien bleiben umgewandelt, wenn sie nicht vorher "
                                                "rückgängig gemacht werden.")
                               : QStringLiteral("Die Arbeit läuft noch. Nach der laufenden Datei "
                                                "anhalten und das Programm beenden?"),
                    QMessageBox::NoButton, parent);
    // Only a conversion has something to put back, so for other work the button is missing and the
    // pointer stays null.
    QPushButton* undo =
        converting ? box.addButton(QStringLiteral("Rückgängig machen und beenden"), QMessageBox::AcceptRole) : nullptr;
    QPushButton* stop = box.addButton(QStringLiteral("Anhalten und beenden"), QMessageBox::AcceptRole);
    QPushButton* goOn = box.addButton(QStringLiteral("Weiterarbeiten"), QMessageBox::RejectRole);
    box.setDefaultButton(goOn);
    box.setEscapeButton(goOn);
    box.exec();
    // The test for null keeps a missing button from matching a clickedButton() that is null
    // itself. Two buttons share AcceptRole, so only the pointers tell them apart; whatever is
    // neither undo nor stop means going on.
    if (undo != nullptr && box.clickedButton() == undo) {
        return StopAnswer::UndoAndStop;
    }
    return box.clickedButton() == stop ? StopAnswer::Stop : StopAnswer::GoOn;
}

namespace {

// A question whose default, and Esc, is "Abbrechen".
bool Confirm(QWidget* parent, const QString& text, const QString& action) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle), text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(action, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace

bool ConfirmRestoreDefaults(QWidget* parent) {
    return Confirm(parent,
                   QStringLiteral("Einträge, Optionen, Ordner und Fenster wie beim ersten Start herstellen?\n\n"
                                  "Die gewählten Einträge werden durch die acht Standard-Einträge ersetzt; "
                                  "eigene Einträge gehen verloren."),
                   QStringLiteral("Wiederherstellen"));
}

bool ConfirmDeleteAllEntries(QWidget* parent, std::size_t entries) {
    // One entry gets its own wording, since the plural text would read wrongly; with three, %1
    // becomes 3.
    return Confirm(parent,
                   entries == 1 ? QStringLiteral("Den gewählten Eintrag löschen?")
                                : QStringLiteral("Alle %1 gewählten Einträge löschen?").arg(entries),
                   QStringLiteral("Alle löschen"));
}

LeaveAnswer AskLeavingLosesUndo(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle),
                    QStringLiteral("Die letzte Umwandlung kann danach nicht mehr rückgängig gemacht werden."),
                    QMessageBox::NoButton, parent);
    QPushButton* quit = box.addButton(QStringLiteral("Beenden"), QMessageBox::AcceptRole);
    QPushButton* stay = box.addButton(QStringLiteral("Nicht beenden"), QMessageBox::RejectRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    // The message box is the parent and deletes the check box with itself, so its state must be
    // read before this function returns.
    box.setCheckBox(new QCheckBox(QStringLiteral("Nicht mehr fragen"), &box));
    box.exec();
    // A tick counts only together with quitting: whoever stays gets the default answer, and the
    // tick is dropped.
    if (box.clickedButton() != quit) {
        return {};
    }
    // The second value says whether to ask again, the reverse of the tick: ticked gives {true,
    // false}, unticked {true, true}.
    return {true, !box.checkBox()->isChecked()};
}

}  // namespace veradiroz::ui
