// The viewer: one file with every match of the current list in red.
#pragma once

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/matching.h"

class QLabel;
class QLineEdit;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace veradiroz::ui {

class TextView;
class ViewerText;

// The line the viewer shows for a path under which no file exists.
inline constexpr std::string_view kViewerMissingFileLine = "FEHLER: \"Datei kann nicht geöffnet werden.\"";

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
    // The file is loaded by FormShow first.
    void ShowModal();

    // Loads FileName into the viewer, before it is shown. A file that
    // exists but cannot be read is reported in the application's error box
    // from here, outside any event handler, and the viewer is left empty.
    void FormShow();

    // The matches of the file on show, in order; null before the first
    // showing, after the viewer closed, and while a missing or unreadable
    // file is on show.
    [[nodiscard]] const std::vector<ViewMatch>* MatchList() const;

    // Every way of closing ends here: releases the matches, clears FileName.
    void done(int result) override;

private:
    void ExitButtonClick();
    void FirstButtonClick();
    void PrevButtonClick();
    void NextButtonClick();
    void LastButtonClick();

    void LoadFile(const std::string& path);
    void SetNavigationEnabled(bool enabled);
    void ShowIndex(std::size_t shown);
    void PutCaret(std::uint64_t position);
    void SelectRecord(std::size_t index);
    [[nodiscard]] std::uint64_t SelectionStartOffset() const;
    [[nodiscard]] const ViewerText& Text() const;

    QToolBar* ToolBar;
    QToolButton* ExitButton;
    QToolButton* FirstButton;
    QToolButton* PrevButton;
    QToolButton* NextButton;
    QToolButton* LastButton;
    QLineEdit* IndexEdit;
    TextView* Edit;
    QStatusBar* StatusBar;
    QLabel* StatusText;
    // The encoding the file is shown in.
    QLabel* EncodingText;

    std::function<MatchRules()> rulesSource_;
    // Shared with the view, whose red marks stay after the list is released.
    std::shared_ptr<const std::vector<ViewMatch>> matchList_;

    // What the buttons last selected, with its offset in the viewer's text:
    // a line end's CR and LF are one position of the view, and a match that
    // starts on the LF must still count as starting there.
    struct Selected {
        std::uint64_t anchor = 0;
        std::uint64_t position = 0;
        std::uint64_t offset = 0;
    };
    Selected selected_;
};

}  // namespace veradiroz::ui
