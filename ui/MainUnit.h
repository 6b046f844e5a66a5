// The main window: the replacement lists, the file list and the option on
// three tab pages, and the buttons that turn clicks into the operations.
#pragma once

#include <QWidget>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "BackgroundRun.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_walk.h"
#include "veradiroz/matching.h"

class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMimeData;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace veradiroz {
class UndoRecord;
}

namespace veradiroz::ui {

class TAboutBox;
class TFilesListGrid;
class TShowForm;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The windows created after the main window, used by its buttons.
    void SetAboutBox(TAboutBox* aboutBox) { aboutBox_ = aboutBox; }
    void SetShowForm(TShowForm* showForm) { showForm_ = showForm; }

    // Picks the files to add; nothing when the user cancels. Runs the open
    // dialog unless replaced (tests choose files without a dialog); an
    // empty chooser brings the dialog back.
    using FileChooser = std::function<std::optional<QStringList>(QWidget* parent)>;
    void SetFileChooser(FileChooser chooser);
    // The same for the folder to add.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;
    void SetFolderChooser(FolderChooser chooser);

    // The open dialog as the add button shows it, starting in startFolder
    // when that is a folder.
    static void ConfigureOpenDialog(QFileDialog& dialog, const QString& startFolder = QString());

    // Adds files and every HTML file below folders, as dropping them does.
    void AddPaths(const QStringList& paths);

    // Recounts the file list. Whatever changes what CurrentRules() gives
    // calls this, so the counts always agree with the viewer.
    void RulesChanged();

    // True while files are added, counted, converted or put back; the
    // controls that would change the list or the rules are disabled then.
    [[nodiscard]] bool Working() const;
    // Asks the work under way to stop after the file it is at.
    void CancelWork();

    // The current list and the options, as counting, conversion and the
    // viewer apply them.
    [[nodiscard]] MatchRules CurrentRules() const;
    [[nodiscard]] const EntryList& CurrentList() const { return currentList_; }

    // What a click on one of the two transfer buttons does; the list or
    // edit that last had the focus sets it.
    enum class TransferMode {
        None,         // nothing
        DefaultList,  // add from the default list
        CurrentList,  // delete from the current list
        OwnEntry,     // add the entry typed into the edits
    };
    Q_ENUM(TransferMode)
    [[nodiscard]] TransferMode HandleOneMode() const { return handleOneMode_; }
    [[nodiscard]] TransferMode HandleAllMode() const { return handleAllMode_; }

signals:
    // Files done of files in the work under way, after the window showed it.
    void WorkProgressed(qulonglong done, qulonglong total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPushButton* StartButton = nullptr;
    QPushButton* ExitButton = nullptr;
    QTabWidget* PageControl = nullptr;
    QPushButton* AboutButton = nullptr;
    QLabel* TransformLabel = nullptr;
    QListWidget* TransformListBox = nullptr;
    QPushButton* HandleOneButton = nullptr;
    QLabel* DefaultLabel = nullptr;
    // Which ready set the default list shows; ">" and ">>" add from it.
    QComboBox* DefaultSetBox = nullptr;
    QListWidget* DefaultListBox = nullptr;
    QPushButton* HandleAllButton = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* FromLabel = nullptr;
    QLineEdit* FromEdit = nullptr;
    QLabel* ToLabel = nullptr;
    QLineEdit* ToEdit = nullptr;
    QLabel* FilesLabel = nullptr;
    TFilesListGrid* FilesListGrid = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* DelButton = nullptr;
    QPushButton* ShowButton = nullptr;
    QCheckBox* NoCommentsCheck = nullptr;
    QCheckBox* CrLfCheck = nullptr;
    QCheckBox* NoScriptsCheck = nullptr;
    QCheckBox* KeepAttributesCheck = nullptr;
    QLabel* EncodingLabel = nullptr;
    // How each file's encoding is found: decided per file, or one for all.
    QComboBox* EncodingBox = nullptr;
    QPushButton* AddFolderButton = nullptr;
    QPushButton* UndoButton = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* CancelButton = nullptr;

    void DefaultSetBoxChange();
    void DefaultListBoxEnter();
    void TransformListBoxEnter();
    void FromEditEnter();
    void HandleOneButtonClick();
    void HandleAllButtonClick();
    void AddButtonClick();
    void AddFolderButtonClick();
    void ToEditReturnPressed();
    void NoCommentsCheckClick();
    void EncodingBoxChange();
    void DelButtonClick();
    void ShowButtonClick();
    void FilesListGridDblClick();
    void StartButtonClick();
    void UndoButtonClick();
    void ExitButtonClick();
    void AboutButtonClick();

    QWidget* CreateReplacePage();
    QWidget* CreateFilesPage();
    QWidget* CreateOptionsPage();
    void SetTabOrder();
    void NameControls();

    [[nodiscard]] const std::vector<ReplacementEntry>& ShownSet() const;
    static void SetButton(QPushButton* button, const QString& caption, const QString& hint);
    void AddOwnEntry();
    // The edit's text as an entry's part (UTF-8).
    [[nodiscard]] static std::string TypedText(const QLineEdit* edit);
    void ShowCurrentList();

    // The work behind the buttons, run by runner_: what shows while it
    // runs, the work on the worker thread, and its end on this thread.
    void RunWork(const QString& what, std::function<void(TBackgroundRun::Worker&)> work, std::function<void()> finish);
    void SetControlsEnabled(bool enabled);
    [[nodiscard]] bool UndoAvailable() const;
    void Recount(bool afterRun);
    void FinishAdding();
    void FinishRecount(bool afterRun);
    void FinishConversion(std::size_t total);
    void FinishUndo();
    void WorkEnded();
    void ShowProgress(qulonglong done, qulonglong total);
    void ShowListTotals(bool cancelled);
    // The local files and folders a drag carries; empty when none.
    [[nodiscard]] static QStringList DroppedPaths(const QMimeData* data);
    bool AcceptDrag(QDropEvent* event);

    TransferMode handleOneMode_ = TransferMode::None;
    TransferMode handleAllMode_ = TransferMode::DefaultList;
    EntryList currentList_;
    FileChooser chooseFiles_;
    FolderChooser chooseFolder_;
    QString lastFolder_;
    TBackgroundRun* runner_ = nullptr;

    // What the work under way has found so far, for its end.
    struct RunNotes {
        std::size_t skipped = 0;
        std::vector<FileFailure> failures;
        std::size_t reached = 0;  // files finished
        bool complete = false;    // not stopped before the last file
        std::uint64_t places = 0;
        std::optional<FileFailure> stoppedBy;
        std::vector<std::string> leftAlone;
    };
    RunNotes notes_;
    std::shared_ptr<UndoRecord> lastRun_;  // until the program ends
    bool recountPending_ = false;
    QString keptStatus_;  // the conversion's line, kept over the recount after it
    TAboutBox* aboutBox_ = nullptr;
    TShowForm* showForm_ = nullptr;
};

// The error box for files that could not be taken in: each message with
// the period rule and, on its own line, its file.
void ShowFileFailures(std::span<const FileFailure> failures);

// The modal warning box: title "Warnung", the exclamation icon, one "OK"
// that Enter and Esc both press, centred on the screen.
void ShowWarning(const QString& text);

}  // namespace veradiroz::ui
