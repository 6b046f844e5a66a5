// The main window's controls: built, laid out on their three pages, named
// and put in tab order, without any behaviour. TMainForm gives them their
// behaviour; tests reach them through TMainForm::Controls().
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

#include "work/Session.h"

class QAbstractItemView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace veradiroz::ui {

class TFilesListGrid;

// The rows selected in list, in order.
[[nodiscard]] std::vector<std::size_t> SelectedRows(const QAbstractItemView* list);

class MainFormControls {
public:
    // Builds every control into form, with form's title and layout. The
    // lists get their models from the window afterwards.
    void SetupUi(QWidget* form);

    // The options as the page "Optionen" shows them.
    [[nodiscard]] SessionOptions Options() const;
    // Shows options without a signal from any of their boxes, so that the
    // window takes them in once.
    void ShowOptions(const SessionOptions& options);
    // Only the options of the job chosen can be set.
    void ShowJob();
    // The line on the page "Dateien" naming the risky options that are off.
    void ShowRiskyOptions();

    // The transfer buttons as the list or edit with the focus sets them:
    // adding from the default list, deleting from the current list, adding
    // the entry typed.
    void ShowAddFromDefaultList();
    void ShowDeleteFromCurrentList();
    void ShowAddOwnEntry();
    // On or off all that changes the list or the rules; the grid stays usable.
    void EnableWork(bool enabled, bool undoAvailable);
    // "Start !", "Anzeigen", "Entfernen" and "Neu zählen" need files and no
    // work under way; the recent folders need some.
    void EnableActions(bool idle, bool files, bool recentFolders);
    // The progress bar, running without an end until the first step, and
    // the cancel button.
    void ShowWorking(bool cancellable);
    void ShowNotWorking();
    void ShowProgress(qulonglong done, qulonglong total);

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
    QCheckBox* ProseCheck = nullptr;
    QLabel* EncodingLabel = nullptr;
    // How each file's encoding is found: decided per file, or one for all.
    QComboBox* EncodingBox = nullptr;
    QPushButton* AddFolderButton = nullptr;
    // The folders added last, to add again in one step.
    QToolButton* RecentFoldersButton = nullptr;
    // One line on the page "Dateien" when a risky option is off.
    QLabel* RiskyOptionsLabel = nullptr;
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

private:
    QWidget* CreateReplacePage();
    QWidget* CreateFilesPage();
    QWidget* CreateOptionsPage();
    void SetTabOrder();
    void NameControls();
};

}  // namespace veradiroz::ui
