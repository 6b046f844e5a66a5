/*
 * Sets up Qt's file dialogs, runs them modally and returns the choice, or nullopt on cancel.
 * ChooseFiles takes its setup from ConfigureOpenDialog, while ChooseFolder does its own; both fall
 * back to another folder when the start folder does not exist.
 */
#include "main/FileChoosers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace veradiroz::ui {

namespace {

const QString kInitialFolder = QStringLiteral("C:\\Homepage\\dedivozo");

}  // namespace

void ConfigureOpenDialog(QFileDialog& dialog, const QString& startFolder) {
    // Qt's own dialog: it speaks German with the program and matches the
    // filters in any letter case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QString html = QStringLiteral("HTML-Dateien (*.htm *.html *.shtml *.xhtml)");
    dialog.setNameFilters({html, QStringLiteral("Alle Dateien (*)")});
    dialog.selectNameFilter(html);
    // With the CaseSensitive bit cleared, *.htm also finds INDEX.HTM.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    // An empty or vanished startFolder fails this test; then kInitialFolder is used if it exists,
    // else the current directory.
    if (QFileInfo(startFolder).isDir()) {
        dialog.setDirectory(startFolder);
    } else {
        dialog.setDirectory(QFileInfo(kInitialFolder).isDir() ? kInitialFolder : QDir::currentPath());
    }
}

std::optional<QStringList> ChooseFiles(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent);
    ConfigureOpenDialog(dialog, startFolder);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.selectedFiles();
}

std::optional<QString> ChooseFolder(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(QFileInfo(startFolder).isDir() ? startFolder : QDir::currentPath());
    // The check for an empty list protects front() below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

QString FolderDialogStart(const QStringList& recentFolders, const QString& lastFolder) {
    if (recentFolders.isEmpty()) {
        return lastFolder;
    }
    const QFileInfo last(recentFolders.front());
    // The parent is returned, so /srv/web/site gives /srv/web. A root has no parent and is
    // returned itself.
    return last.isRoot() ? last.absoluteFilePath() : last.absolutePath();
}

}  // namespace veradiroz::ui
