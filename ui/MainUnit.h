// The main window: the replacement lists, the file list and the option on
// three tab pages, and the buttons that turn clicks into the operations.
#pragma once

#include <QWidget>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Session.h"
#include "Settings.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_list.h"
#include "veradiroz/file_walk.h"
#include "veradiroz/matching.h"

class QCheckBox;
class QRadioButton;
class QCloseEvent;
class QSettings;
class QShowEvent;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMimeData;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;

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
    static void ConfigureOpenDialog(QFileDialog& dialog, const QString& startFolder = QString());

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
    QPushButton* StartButton = nullptr;
    QPushButton* ExitButton = nullptr;
    QTabWidget* PageControl = nullptr;
    QPushButton* AboutButton = nullptr;
    QLabel* TransformLabel = nullptr;
    QListView* TransformListBox = nullptr;
    QPushButton* HandleOneButton = nullptr;
    QLabel* DefaultLabel = nullptr;
    // Which ready set the default list shows; ">" and ">>" add from it.
    QComboBox* DefaultSetBox = nullptr;
    QListView* DefaultListBox = nullptr;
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
    QPushButton* RestoreDefaultsButton = nullptr;
    QPushButton* RecountButton = nullptr;
    // The job "Start !" does, with the options of the move to UTF-8.
    QGroupBox* JobGroup = nullptr;
    QRadioButton* EntitiesJobRadio = nullptr;
    QRadioButton* Utf8JobRadio = nullptr;
    QCheckBox* DecodeEntitiesCheck = nullptr;
    QCheckBox* RepairMixedCheck = nullptr;
    QCheckBox* RepairDoubleCheck = nullptr;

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
    [[nodiscard]] SessionOptions ChosenOptions() const;
    void ApplySettings(const StoredSettings& stored);
    [[nodiscard]] StoredSettings CollectSettings() const;
    [[nodiscard]] QSize FirstStartSize() const;
    // Asks what leaving would lose: the work under way, the last undo.
    [[nodiscard]] bool MayLeave();
    // Puts back the conversion stopped for leaving, when asked to; true while that runs.
    [[nodiscard]] bool UndoBeforeQuitting();

    // What the session reports.
    void ShowBusy(Session::Work work);
    void ShowIdle();
    void ShowAdded(const AddOutcome& outcome);
    void ShowRecounted(const RecountOutcome& outcome);
    void ShowConverted(const ConversionOutcome& outcome);
    // Asks before converting files that a chosen encoding gets wrong; true to go on.
    [[nodiscard]] bool ConfirmContradictedEncodings();
    void ShowUndone(const UndoOutcome& outcome);
    void ShowProgress(qulonglong done, qulonglong total);
    void ShowListTotals(bool cancelled, std::size_t skipped, std::span<const FileFailure> passedOver = {});
    void SetControlsEnabled(bool enabled);
    // The local files and folders a drag carries; empty when none.
    [[nodiscard]] static QStringList DroppedPaths(const QMimeData* data);
    bool AcceptDrag(QDropEvent* event);

    TransferMode handleOneMode_ = TransferMode::None;
    TransferMode handleAllMode_ = TransferMode::DefaultList;
    FileChooser chooseFiles_;
    FolderChooser chooseFolder_;
    QString lastFolder_;
    Session* session_;
    EntrySetModel* defaultSet_ = nullptr;
    QString keptStatus_;                   // the conversion's line, kept over the recount after it
    std::unique_ptr<QSettings> settings_;  // none: settings are not kept
    QString startNotice_;                  // said once the window is shown
    bool askBeforeLosingUndo_ = true;
    bool quitWhenIdle_ = false;    // the user chose to stop the work and quit
    bool undoBeforeQuit_ = false;  // ... and to put back the files converted first
    Session::Work busyWith_ = Session::Work::Counting;
    QByteArray viewerGeometry_;
    TAboutBox* aboutBox_ = nullptr;
    TShowForm* showForm_ = nullptr;
};

// The status line's texts: "2 Dateien, 1 Stelle, 1 Fehler",
// "3 Dateien geändert, 1 unverändert, 0 Fehler, 5 Stellen ersetzt",
// "1 Datei wiederhergestellt, 0 belassen".
[[nodiscard]] QString ListStatusText(const ListTotals& totals, std::size_t skipped, bool cancelled,
                                     std::size_t passedOver = 0);
[[nodiscard]] QString ConversionStatusText(const ConversionOutcome& outcome);
[[nodiscard]] QString UndoStatusText(const UndoSummary& summary);

// The error box for files that could not be taken in: each message with
// the period rule and, on its own line, its file.
void ShowFileFailures(std::span<const FileFailure> failures);

// The modal warning box: title "Warnung", the exclamation icon, one "OK"
// that Enter and Esc both press, centred on the screen.
void ShowWarning(const QString& text);

}  // namespace veradiroz::ui
