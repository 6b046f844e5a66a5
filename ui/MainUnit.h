// The main window: the replacement lists, the file list and the option on
// three tab pages, and the buttons that turn clicks into the operations.
#pragma once

#include <QWidget>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "veradiroz/entries.h"
#include "veradiroz/matching.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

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
    // dialog unless replaced (tests choose files without a dialog).
    using FileChooser = std::function<std::optional<QStringList>(QWidget* parent)>;
    void SetFileChooser(FileChooser chooser);

    // The open dialog as the add button shows it.
    static void ConfigureOpenDialog(QFileDialog& dialog);

    // The current list and the comment option, as counting, conversion and
    // the viewer apply them.
    [[nodiscard]] MatchRules CurrentRules() const;
    [[nodiscard]] const EntryList& CurrentList() const { return currentList_; }

    // What a click on a transfer button does: 0 nothing, 1 default-list
    // actions, 2 current-list actions, 3 the own entry.
    [[nodiscard]] static int ButtonMode(const QPushButton* button);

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

    void DefaultSetBoxChange();
    void DefaultListBoxEnter();
    void TransformListBoxEnter();
    void FromEditEnter();
    void HandleOneButtonClick();
    void HandleAllButtonClick();
    void AddButtonClick();
    void DelButtonClick();
    void ShowButtonClick();
    void FilesListGridDblClick();
    void StartButtonClick();
    void ExitButtonClick();
    void AboutButtonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* CreateReplacePage();
    QWidget* CreateFilesPage();
    QWidget* CreateOptionsPage();
    void SetTabOrder();

    [[nodiscard]] const std::vector<ReplacementEntry>& ShownSet() const;
    static void SetButton(QPushButton* button, const QString& caption, const QString& hint, int mode);
    void AddOwnEntry();
    // The edit's text in Windows-1252; warns and gives nothing when a
    // character has no byte there.
    [[nodiscard]] std::optional<std::string> TypedBytes(const QLineEdit* edit);
    void ShowCurrentList();
    void RecountAll();

    EntryList currentList_;
    FileChooser chooseFiles_;
    TAboutBox* aboutBox_ = nullptr;
    TShowForm* showForm_ = nullptr;
};

// The modal warning box: title "Warnung", the exclamation icon, one "OK"
// that Enter and Esc both press, centred on the screen.
void ShowWarning(const QString& text);

}  // namespace veradiroz::ui
