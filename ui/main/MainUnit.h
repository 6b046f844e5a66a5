// The main window: the replacement lists, the file list and the option on
// three tab pages, and the buttons that turn clicks into the operations.
#pragma once

#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "main/Desktop.h"
#include "main/FileChoosers.h"
#include "main/Leaving.h"
#include "main/MainFormControls.h"
#include "work/Session.h"
#include "work/Settings.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_list.h"
#include "veradiroz/file_walk.h"
#include "veradiroz/matching.h"

class QCloseEvent;
class QSettings;
class QShowEvent;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QLineEdit;
class QMimeData;
class QPushButton;

namespace veradiroz::ui {

class EntrySetModel;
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
    static void ConfigureOpenDialog(QFileDialog& dialog, const QString& startFolder = QString()) {
        ui::ConfigureOpenDialog(dialog, startFolder);
    }

    // Tells the desktop that work of at least `after` has ended while the
    // window was not active; NotifyDesktop unless told (tests note it).
    using Notifier = WorkNotice::Notifier;
    void SetNotifier(Notifier notifier, std::chrono::milliseconds after);
    // Opens the manual for F1; OpenHelp unless told.
    void SetHelpOpener(std::function<bool()> open) { openHelp_ = std::move(open); }

    // The folders the folder dialog has added, the newest first.
    [[nodiscard]] const QStringList& RecentFolders() const { return recentFolders_; }
    // Where the folder dialog starts: beside the folder chosen last, so that
    // a sibling is one click away.
    [[nodiscard]] QString FolderDialogStart() const;

    // The controls, as tests find them.
    [[nodiscard]] const MainFormControls& Controls() const { return ui_; }

    // The work behind the window.
    [[nodiscard]] Session* GetSession() const { return session_; }

    // Writes what the program remembers to its settings.
    void RememberSettings();
    // Back to the state of the very first start.
    void RestoreDefaultsButtonClick();

    // Adds files and every HTML file below folders, as dropping them does.
    void AddPaths(const QStringList& paths);

    // True while files are added, counted, converted or put back; the
    // controls that would change the list or the rules are disabled then.
    [[nodiscard]] bool Working() const;
    // Asks the work under way to stop after the file it is at.
    void CancelWork();

    // The current list and the options, as counting, conversion and the
    // viewer apply them.
    [[nodiscard]] MatchRules CurrentRules() const;
    // The move to UTF-8 when that is the job chosen, for the viewer.
    [[nodiscard]] std::optional<Utf8Job> CurrentUtf8Job() const;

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
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    MainFormControls ui_;

    void DefaultSetBoxChange();
    void DefaultListBoxEnter();
    void TransformListBoxEnter();
    void FromEditEnter();
    void HandleOneButtonClick();
    void HandleAllButtonClick();
    void AddButtonClick();
    void AddFolderButtonClick();
    void ToEditReturnPressed();
    void RecountButtonClick();
    void NoCommentsCheckClick();
    void EncodingBoxChange();
    void OptionsChanged();
    // The job chosen: only its options can be set.
    void JobChanged();
    void DelButtonClick();
    void ShowButtonClick();
    void FilesListGridDblClick();
    void StartButtonClick();
    void UndoButtonClick();
    void ExitButtonClick();
    void AboutButtonClick();

    [[nodiscard]] const std::vector<ReplacementEntry>& ShownSet() const;
    void AddOwnEntry();
    // The edit's text as an entry's part (UTF-8).
    [[nodiscard]] static std::string TypedText(const QLineEdit* edit);
    void ApplySettings(const StoredSettings& stored);
    [[nodiscard]] StoredSettings CollectSettings() const;

    // What the session reports.
    void ShowBusy(Session::Work work);
    void ShowIdle();
    void ShowAdded(const AddOutcome& outcome);
    void ShowRecounted(const RecountOutcome& outcome);
    void ShowConverted(const ConversionOutcome& outcome);
    // Asks before converting files that a chosen encoding gets wrong; true to go on.
    [[nodiscard]] bool MayConvert();
    void ShowUndone(const UndoOutcome& outcome);
    void ShowProgress(qulonglong done, qulonglong total);
    void ShowListTotals(bool cancelled, std::size_t skipped, std::span<const FileFailure> passedOver = {});
    void SetControlsEnabled(bool enabled);
    // Off what would do nothing: with no files, "Start !", "Anzeigen",
    // "Entfernen" and "Neu zählen"; while work runs, all that changes the list.
    void UpdateActions();
    void HelpRequested();
    void AddFolder(const QString& folder);
    void ShowRecentFolders();
    bool AcceptDrag(QDropEvent* event);

    TransferMode handleOneMode_ = TransferMode::None;
    TransferMode handleAllMode_ = TransferMode::DefaultList;
    FileChooser chooseFiles_;
    FolderChooser chooseFolder_;
    QString lastFolder_;
    QStringList recentFolders_;
    WorkNotice workNotice_;
    std::function<bool()> openHelp_;
    bool working_ = false;
    Session* session_;
    Leaving leaving_{this, session_};  // after session_
    EntrySetModel* defaultSet_ = nullptr;
    QString keptStatus_;                   // the conversion's line, kept over the recount after it
    std::unique_ptr<QSettings> settings_;  // none: settings are not kept
    QString startNotice_;                  // said once the window is shown
    QByteArray viewerGeometry_;
    TAboutBox* aboutBox_ = nullptr;
    TShowForm* showForm_ = nullptr;
};

}  // namespace veradiroz::ui
