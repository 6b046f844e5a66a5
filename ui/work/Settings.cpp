/*
 * Reads and writes the program's remembered state as one INI file through QSettings, and refuses
 * to touch that path when something other than a regular file stands there. OpenSettings checks
 * the path and hands out either a store or a message for the user; LoadSettings and SaveSettings
 * then work on that store, so they need an open that succeeded. Loading starts from the
 * first-start values and replaces them with what is stored, correcting or dropping values out of
 * range. Saving repeats the path check before it changes anything. Both directions share the key
 * constants below, so a value keeps its key and its form only if the two functions are changed
 * together.
 */
#include "work/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace veradiroz::ui {

namespace {

// The keys; renaming one forgets what users have stored under it.
constexpr const char* kEntries = "entries/current";
constexpr const char* kEntrySet = "entries/shownSet";
constexpr const char* kSkipComments = "options/skipComments";
constexpr const char* kSkipRawText = "options/skipScriptsAndStyles";
constexpr const char* kKeepAttributeMeaning = "options/keepAttributeMeaning";
constexpr const char* kLiteralEntries = "options/literalEntries";
constexpr const char* kCrLf = "options/crLf";
// Stored as the enumerator's number, so reordering EncodingChoice changes what existing files
// mean.
constexpr const char* kEncoding = "options/encoding";
constexpr const char* kJob = "options/job";  // "entities" or "utf-8"
constexpr const char* kDecodeEntities = "options/utf8/decodeEntities";
constexpr const char* kRepairMixed = "options/utf8/repairMixed";
constexpr const char* kRepairDouble = "options/utf8/repairDouble";
constexpr const char* kLastFolder = "folders/last";
constexpr const char* kRecentFolderList = "folders/recent";
constexpr const char* kWindow = "window/geometry";
constexpr const char* kColumns = "window/columns";
constexpr const char* kViewer = "viewer/geometry";
constexpr const char* kAskUndo = "questions/beforeLosingUndo";

QString Key(const char* key) { return QString::fromLatin1(key); }

// Empty when settings may be kept at path: nothing is there yet, or a
// regular file. Looked at without following a link and without an open
// that could wait (a FIFO) or act (a device); the open confirms that the
// file looked at is the one there.
QString WhyNotKept(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const QString shown = QDir::toNativeSeparators(path);
    struct stat before {};
    // lstat describes a link itself and not its target, so a link fails the regular-file test
    // below even when it leads to a regular file.
    if (::lstat(name.constData(), &before) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return QStringLiteral("%1 ist nicht lesbar (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISREG(before.st_mode)) {
        return QStringLiteral("%1 ist keine reguläre Datei").arg(shown);
    }
    // The name may point to something else since the lstat: O_NOFOLLOW refuses a link put there
    // meanwhile, and O_NONBLOCK keeps a FIFO from blocking until a writer comes.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // The file vanished between the two calls, which counts the same as never having been
        // there.
        if (errno == ENOENT) {
            return {};
        }
        return QStringLiteral("%1 ist nicht lesbar (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat opened {};
    // Asks about the descriptor, so the answer holds for what was really opened, whatever the name
    // leads to by now.
    const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    ::close(fd);
    return regular ? QString() : QStringLiteral("%1 ist keine reguläre Datei").arg(shown);
}

}  // namespace

StoredSettings FirstStartSettings() {
    // The other fields take their values from the member initializers; only the entries need
    // filling in.
    StoredSettings stored;
    stored.entries = DefaultEntries();
    return stored;
}

QString SettingsPath() {
    // GenericConfigLocation is the folder all programs share, with no program name appended, so
    // the subfolder is spelled out here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/veradiroz/veradiroz.conf");
}

SettingsStore OpenSettings() {
    // One file by name, with no fallbacks in other folders: each of those
    // would be one more file opened unchecked.
    const QString path = SettingsPath();
    SettingsStore store;
    const QString why = WhyNotKept(path);
    if (!why.isEmpty()) {
        store.problem = QStringLiteral(
                            "Die Einstellungen können nicht behalten werden: %1.\n"
                            "Das Programm beginnt mit den Standardwerten und speichert nichts.")
                            .arg(why);
        // settings stays null here, so callers must test it before loading or saving.
        return store;
    }
    store.settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Never written in place: a new file in the same folder, renamed over.
    store.settings->setAtomicSyncRequired(true);
    return store;
}

StoredSettings LoadSettings(QSettings& settings) {
    StoredSettings stored = FirstStartSettings();
    // Tells a stored empty list from nothing stored: a user who removed every entry gets an empty
    // list back, not the default ones.
    if (settings.contains(Key(kEntries))) {
        stored.entries.clear();
        for (const QString& text : settings.value(Key(kEntries)).toStringList()) {
            // The window builds no entry without an arrow or a search text;
            // applied, one would insert its replacement between every two
            // characters, or delete its whole text wherever it stands.
            const ReplacementEntry entry = text.toStdString();
            // The arrow is looked for first, so SplitEntry is given only texts that contain one.
            if (entry.find(kEntryArrow) == std::string::npos || SplitEntry(entry).search.empty()) {
                stored.entriesPassedOver.push_back(entry);
                continue;
            }
            stored.entries.push_back(entry);
        }
    }
    // A stored 7 becomes 2 and a -1 becomes 0; text that is no number reads as 0.
    stored.entrySet = std::clamp(settings.value(Key(kEntrySet), stored.entrySet).toInt(), 0, 2);
    WalkOptions& walk = stored.options.walk;
    walk.skipComments = settings.value(Key(kSkipComments), walk.skipComments).toBool();
    walk.skipRawText = settings.value(Key(kSkipRawText), walk.skipRawText).toBool();
    walk.keepAttributeMeaning = settings.value(Key(kKeepAttributeMeaning), walk.keepAttributeMeaning).toBool();
    walk.literalEntries = settings.value(Key(kLiteralEntries), walk.literalEntries).toBool();
    walk.lineEnds =
        settings.value(Key(kCrLf), walk.lineEnds == LineEnds::CrLf).toBool() ? LineEnds::CrLf : LineEnds::Keep;
    const int encoding = settings.value(Key(kEncoding), static_cast<int>(stored.options.encoding)).toInt();
    // A number outside the range leaves the default in place. The test takes Utf8 as the highest
    // enumerator; one added after it would be ignored on loading.
    if (encoding >= 0 && encoding <= static_cast<int>(EncodingChoice::Utf8)) {
        stored.options.encoding = static_cast<EncodingChoice>(encoding);
    }
    // Anything but exactly "utf-8", a missing key included, selects the entities.
    stored.options.job =
        settings.value(Key(kJob)).toString() == QStringLiteral("utf-8") ? SessionJob::ToUtf8 : SessionJob::Entities;
    Utf8Job& utf8 = stored.options.utf8;
    utf8.decodeEntities = settings.value(Key(kDecodeEntities), utf8.decodeEntities).toBool();
    utf8.repairMixed = settings.value(Key(kRepairMixed), utf8.repairMixed).toBool();
    utf8.repairDouble = settings.value(Key(kRepairDouble), utf8.repairDouble).toBool();
    stored.lastFolder = settings.value(Key(kLastFolder)).toString();
    QStringList recent = settings.value(Key(kRecentFolderList)).toStringList();
    // Blanks and repeats go before the cut, so they use up none of the six places: a, a, b, c, d,
    // e, f keeps all six different folders.
    recent.removeAll(QString());
    recent.removeDuplicates();
    stored.recentFolders = recent.mid(0, kRecentFolders);
    stored.windowGeometry = settings.value(Key(kWindow)).toByteArray();
    stored.columns = settings.value(Key(kColumns)).toByteArray();
    stored.viewerGeometry = settings.value(Key(kViewer)).toByteArray();
    stored.askBeforeLosingUndo = settings.value(Key(kAskUndo), stored.askBeforeLosingUndo).toBool();
    return stored;
}

QStringList WithRecentFolder(QStringList folders, const QString& folder) {
    // Removed before it is prepended, so a known folder moves up instead of appearing twice. With
    // a to f listed, adding d gives d, a, b, c, e, f; adding g gives g, a, b, c, d, e, and f drops
    // out.
    folders.removeAll(folder);
    folders.prepend(folder);
    while (folders.size() > kRecentFolders) {
        folders.removeLast();
    }
    return folders;
}

QString SaveSettings(QSettings& settings, const StoredSettings& stored) {
    // The file may have been replaced since it was read.
    if (const QString why = WhyNotKept(settings.fileName()); !why.isEmpty()) {
        return QStringLiteral("Die Einstellungen können nicht mehr gespeichert werden: %1.").arg(why);
    }
    QStringList entries;
    for (const ReplacementEntry& entry : stored.entries) {
        entries << QString::fromStdString(entry);
    }
    settings.setValue(Key(kEntries), entries);
    settings.setValue(Key(kEntrySet), stored.entrySet);
    settings.setValue(Key(kSkipComments), stored.options.walk.skipComments);
    settings.setValue(Key(kSkipRawText), stored.options.walk.skipRawText);
    settings.setValue(Key(kKeepAttributeMeaning), stored.options.walk.keepAttributeMeaning);
    settings.setValue(Key(kLiteralEntries), stored.options.walk.literalEntries);
    settings.setValue(Key(kCrLf), stored.options.walk.lineEnds == LineEnds::CrLf);
    settings.setValue(Key(kEncoding), static_cast<int>(stored.options.encoding));
    // These words must match the comparison in LoadSettings, which recognises "utf-8" alone.
    settings.setValue(Key(kJob),
                      stored.options.job == SessionJob::ToUtf8 ? QStringLiteral("utf-8") : QStringLiteral("entities"));
    settings.setValue(Key(kDecodeEntities), stored.options.utf8.decodeEntities);
    settings.setValue(Key(kRepairMixed), stored.options.utf8.repairMixed);
    settings.setValue(Key(kRepairDouble), stored.options.utf8.repairDouble);
    settings.setValue(Key(kLastFolder), stored.lastFolder);
    settings.setValue(Key(kRecentFolderList), stored.recentFolders);
    settings.setValue(Key(kWindow), stored.windowGeometry);
    settings.setValue(Key(kColumns), stored.columns);
    settings.setValue(Key(kViewer), stored.viewerGeometry);
    settings.setValue(Key(kAskUndo), stored.askBeforeLosingUndo);
    // Now, right after the check, not at some later turn of the event loop.
    settings.sync();
    return {};
}

}  // namespace veradiroz::ui
