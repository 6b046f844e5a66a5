// What the program remembers between runs, kept where the desktop keeps
// settings (QSettings: ~/.config/veradiroz/veradiroz.conf on Linux).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "work/Session.h"
#include "veradiroz/entries.h"

class QSettings;

namespace veradiroz::ui {

// How many folders the list of recent ones keeps.
inline constexpr qsizetype kRecentFolders = 6;

// folders with folder put first, once, and no longer than kRecentFolders.
[[nodiscard]] QStringList WithRecentFolder(QStringList folders, const QString& folder);

struct StoredSettings {
    std::vector<ReplacementEntry> entries;  // the current list
    // Stored entries not taken: without an arrow or without a search text.
    std::vector<ReplacementEntry> entriesPassedOver;
    int entrySet = 0;  // which ready set the default list shows
    SessionOptions options;
    QString lastFolder;  // where the file dialog starts: the folder chosen last in either dialog
    // The folders last added through the folder dialog, the newest first
    // (kRecentFolders at most); the dialog starts beside the first.
    QStringList recentFolders;
    QByteArray windowGeometry;
    QByteArray columns;  // the file grid's column widths and sorting
    QByteArray viewerGeometry;
    bool askBeforeLosingUndo = true;
};

// The state of the very first start: the eight default entries, every
// option as documented, no folders, the window at its first size.
[[nodiscard]] StoredSettings FirstStartSettings();

// The settings file: veradiroz/veradiroz.conf in the desktop's settings
// folder ($XDG_CONFIG_HOME, else ~/.config).
[[nodiscard]] QString SettingsPath();

// The program's own settings store, or none and why when anything but a
// regular file stands at SettingsPath(): a link, a device or a FIFO there
// is neither read, written through nor waited on.
struct SettingsStore {
    std::unique_ptr<QSettings> settings;
    QString problem;  // for the user, when settings is none
};
[[nodiscard]] SettingsStore OpenSettings();

// What is stored, and for anything not stored its first-start value.
[[nodiscard]] StoredSettings LoadSettings(QSettings& settings);
// Writes at once, by a new file renamed over the old one. Writes nothing
// and gives why when the file is no longer a regular file; empty on success.
[[nodiscard]] QString SaveSettings(QSettings& settings, const StoredSettings& stored);

}  // namespace veradiroz::ui
