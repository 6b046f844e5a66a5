// What the program remembers between runs, kept where the desktop keeps
// settings (QSettings: ~/.config/veradiroz/veradiroz.conf on Linux).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "work/Session.h"
#include "veradiroz/entries.h"

class QSettings;

namespace veradiroz::ui {

struct StoredSettings {
    std::vector<ReplacementEntry> entries;  // the current list
    int entrySet = 0;                       // which ready set the default list shows
    SessionOptions options;
    QString lastFolder;  // where both open dialogs start: the folder chosen last in either
    QByteArray windowGeometry;
    QByteArray columns;  // the file grid's column widths and sorting
    QByteArray viewerGeometry;
    bool askBeforeLosingUndo = true;
};

// The state of the very first start: the eight default entries, every
// option as documented, no folders, the window at its first size.
[[nodiscard]] StoredSettings FirstStartSettings();

// The program's own settings store.
[[nodiscard]] std::unique_ptr<QSettings> OpenSettings();

// What is stored, and for anything not stored its first-start value.
[[nodiscard]] StoredSettings LoadSettings(QSettings& settings);
void SaveSettings(QSettings& settings, const StoredSettings& stored);

}  // namespace veradiroz::ui
