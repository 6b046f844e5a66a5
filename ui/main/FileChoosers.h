// The dialogs that pick the files and the folder to add: Qt's own, in
// German, starting in the folder the user last took files from.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

namespace veradiroz::ui {

// The open dialog as the add button shows it, starting in startFolder
// when that is a folder.
void ConfigureOpenDialog(QFileDialog& dialog, const QString& startFolder = QString());

// The files chosen in the open dialog; nothing when the user cancels.
[[nodiscard]] std::optional<QStringList> ChooseFiles(QWidget* parent, const QString& startFolder);
// The folder chosen; nothing when the user cancels.
[[nodiscard]] std::optional<QString> ChooseFolder(QWidget* parent, const QString& startFolder);
// Where the folder dialog starts: beside the newest of the recent folders,
// so that a sibling is one click away; lastFolder when there are none.
[[nodiscard]] QString FolderDialogStart(const QStringList& recentFolders, const QString& lastFolder);

}  // namespace veradiroz::ui
