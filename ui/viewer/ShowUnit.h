// The viewer: one file with every match of the current list in red, or, as
// a preview, the text the conversion would write with every replacement
// marked; steps from one place to the next and finds text in it.
//
// The file is read and walked beside the window (TBackgroundRun): the window
// shows progress and "Abbrechen" while it loads and never waits for it
// longer than a moment. A file that cannot be shown is reported in the error
// box, naming it, and no viewer opens for it.
#pragma once

#include <QDialog>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/ViewerLoad.h"
#include "veradiroz/matching.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace veradiroz::ui {

class TextView;
class ViewerText;
class TBackgroundRun;

class TShowForm : public QDialog {
    Q_OBJECT
public:
    explicit TShowForm(QWidget* parent = nullptr);
    ~TShowForm() override;

    // Where the viewer reads the current list and the options, each time it
    // is shown.
    void SetRulesSource(std::function<MatchRules()> source);
    // The move to UTF-8 when that is the job chosen: the marks and the
    // preview then show what it changes.
    void SetUtf8JobSource(std::function<std::optional<Utf8Job>()> source);
    // How the viewer reads a file; ViewerBytes::ReadFile unless told.
    void SetReader(ViewerReader reader);
    // How long a showing waits for the file before the viewer opens with
    // progress instead; a short wait spares a flash of an empty viewer.
    void SetLoadWait(std::chrono::milliseconds wait) { loadWait_ = wait; }

    // The path to show; set before showing, cleared when the viewer closes.
    QString FileName;

    // The files "Nächste Datei" and "Vorige Datei" step through, in the
    // order the list shows them, and which of them FileName is; without
    // them the two stay off.
    void SetFiles(QStringList files, qsizetype current);
    // Which of those files is on show (or was, once closed).
    [[nodiscard]] qsizetype CurrentFile() const { return currentFile_; }
    // Shows the next (step 1) or the previous (step -1) file of the list in
    // the open viewer, at its start; nothing past either end.
    void StepFile(int step);

    // Shows the viewer modally for FileName; returns when it is closed. No
    // viewer opens when the file cannot be shown.
    void ShowModal();

    // Starts loading FileName and waits for it as SetLoadWait says. A file
    // that cannot be shown is reported in the error box; then Refused() is
    // true and the viewer stays closed.
    void FormShow();
    [[nodiscard]] bool Refused() const { return refused_; }
    [[nodiscard]] bool Loading() const;

    // The places of the text on show, in order: the matches, or in the
    // preview the replacements. Null before the first showing, after the
    // viewer closed, and while a missing file is on show.
    [[nodiscard]] const std::vector<ViewMatch>* MatchList() const;
    // The places the find bar found in the text on show.
    [[nodiscard]] const std::vector<ViewMatch>& FindHits() const;

    // Gives the closed viewer's window back to the window system, so that
    // it no longer stands in the accessibility tree as a hidden dialog; the
    // next showing makes a new one. The size and place stay.
    void ReleaseWindow();

    // Every way of closing ends here: stops the loading, releases the text
    // and the matches, clears FileName.
    void done(int result) override;

private:
    void ExitButtonClick();
    void FirstButtonClick();
    void PrevButtonClick();
    void NextButtonClick();
    void LastButtonClick();
    void IndexEditReturnPressed();
    void PreviewButtonToggled(bool preview);
    void CancelButtonClick();
    void FindEditTextChanged();
    void FindNext();
    void FindPrevious();
    void OpenFindBar();
    void CloseFindBar();
    bool eventFilter(QObject* watched, QEvent* event) override;

    void ShowLoaded(const std::optional<ViewerContent>& content);
    void ShowContent(const ViewerContent& content, bool preview);
    void LoadFailed(const std::exception_ptr& error, const QString& path);
    void ShowWorking(bool working);
    void StartFind();
    void StepFind(bool forward);
    void SetNavigationEnabled(bool enabled);
    void SetFileStepsEnabled();
    // The first size and place keep the whole window on its screen.
    void FitOnScreen();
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
    QToolButton* PreviewButton;
    QToolButton* PrevFileButton;
    QToolButton* NextFileButton;
    QWidget* FindBar;
    QLineEdit* FindEdit;
    QCheckBox* FindCaseCheck;
    QLabel* FindResult;
    TextView* Edit;
    QStatusBar* StatusBar;
    QLabel* StatusText;
    // The encoding the file is shown in.
    QLabel* EncodingText;
    QProgressBar* LoadProgress;
    QPushButton* CancelButton;

    std::function<MatchRules()> rulesSource_;
    QStringList files_;
    qsizetype currentFile_ = -1;
    std::function<std::optional<Utf8Job>()> utf8JobSource_;
    std::optional<Utf8Job> utf8Job_;
    ViewerReader reader_;
    std::chrono::milliseconds loadWait_{100};
    TBackgroundRun* loadWork_;
    TBackgroundRun* findWork_;
    // Makes the preview of a file of ordinary size as soon as the file is
    // on show, so that "Vorschau" shows it at once.
    TBackgroundRun* previewWork_;

    // The rules of this showing, the file's text and, once made, its preview.
    std::optional<MatchRules> rules_;
    std::optional<ViewerContent> plain_;
    std::optional<ViewerContent> preview_;
    bool refused_ = false;
    QString earlierCaption_;
    QString earlierStatus_;
    // Shared with the view, whose marks stay after the list is released.
    std::shared_ptr<const std::vector<ViewMatch>> matchList_;
    std::size_t shownIndex_ = 0;
    std::shared_ptr<const std::vector<ViewMatch>> findHits_;
    // A step asked for before the places were found; done when they are.
    int pendingFindStep_ = 0;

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
