// The viewer: one file with every match of the current list in red.
#pragma once

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ViewerText.h"
#include "veradiroz/matching.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShowEvent;
class QStatusBar;
class QToolBar;
class QToolButton;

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
    // A file that exists but cannot be read raises FileError out of the
    // showing, where TApplication shows it; the viewer then opens empty.
    void ShowModal();

    // The matches of the file on show, in order; null before the first
    // showing, after the viewer closed, and while a missing or unreadable
    // file is on show.
    [[nodiscard]] const std::vector<ViewMatch>* MatchList() const;

    // Every way of closing ends here: releases the matches, clears FileName.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ExitButtonClick();
    void FirstButtonClick();
    void PrevButtonClick();
    void NextButtonClick();
    void LastButtonClick();

    // The text goes in without being laid out; TextLoaded, after the
    // colours, lets the view lay out what it shows.
    void LoadText(const QString& text);
    void TextLoaded();
    void SetNavigationEnabled(bool enabled);
    void ShowIndex(std::size_t shown);
    void PutCaret(int position);
    void SelectRecord(std::size_t index);
    [[nodiscard]] std::uint64_t SelectionStartOffset() const;
    [[nodiscard]] int TextEnd() const;

    QToolBar* ToolBar;
    QToolButton* ExitButton;
    QToolButton* FirstButton;
    QToolButton* PrevButton;
    QToolButton* NextButton;
    QToolButton* LastButton;
    QLineEdit* IndexEdit;
    QPlainTextEdit* Edit;
    QStatusBar* StatusBar;
    QLabel* StatusText;

    std::function<MatchRules()> rulesSource_;
    std::optional<std::vector<ViewMatch>> matchList_;
    ViewerOffsetMap map_;

    // What the buttons last selected, with its offset in the viewer's text:
    // a line end's CR and LF are one document position, and a match that
    // starts on the LF must still count as starting there.
    struct Selected {
        int anchor = 0;
        int position = 0;
        std::uint64_t offset = 0;
    };
    Selected selected_;
};

}  // namespace veradiroz::ui
