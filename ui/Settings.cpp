#include "Settings.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace veradiroz::ui {

namespace {

// The keys; renaming one forgets what users have stored under it.
constexpr const char* kEntries = "entries/current";
constexpr const char* kEntrySet = "entries/shownSet";
constexpr const char* kSkipComments = "options/skipComments";
constexpr const char* kSkipRawText = "options/skipScriptsAndStyles";
constexpr const char* kKeepAttributeMeaning = "options/keepAttributeMeaning";
constexpr const char* kCrLf = "options/crLf";
constexpr const char* kEncoding = "options/encoding";
constexpr const char* kJob = "options/job";  // "entities" or "utf-8"
constexpr const char* kDecodeEntities = "options/utf8/decodeEntities";
constexpr const char* kRepairMixed = "options/utf8/repairMixed";
constexpr const char* kRepairDouble = "options/utf8/repairDouble";
constexpr const char* kLastFolder = "folders/last";
constexpr const char* kWindow = "window/geometry";
constexpr const char* kColumns = "window/columns";
constexpr const char* kViewer = "viewer/geometry";
constexpr const char* kAskUndo = "questions/beforeLosingUndo";

QString Key(const char* key) { return QString::fromLatin1(key); }

}  // namespace

StoredSettings FirstStartSettings() {
    StoredSettings stored;
    stored.entries = DefaultEntries();
    return stored;
}

std::unique_ptr<QSettings> OpenSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("veradiroz"),
                                       QStringLiteral("veradiroz"));
}

StoredSettings LoadSettings(QSettings& settings) {
    StoredSettings stored = FirstStartSettings();
    if (settings.contains(Key(kEntries))) {
        stored.entries.clear();
        for (const QString& entry : settings.value(Key(kEntries)).toStringList()) {
            stored.entries.push_back(entry.toStdString());
        }
    }
    stored.entrySet = std::clamp(settings.value(Key(kEntrySet), stored.entrySet).toInt(), 0, 2);
    WalkOptions& walk = stored.options.walk;
    walk.skipComments = settings.value(Key(kSkipComments), walk.skipComments).toBool();
    walk.skipRawText = settings.value(Key(kSkipRawText), walk.skipRawText).toBool();
    walk.keepAttributeMeaning = settings.value(Key(kKeepAttributeMeaning), walk.keepAttributeMeaning).toBool();
    walk.lineEnds =
        settings.value(Key(kCrLf), walk.lineEnds == LineEnds::CrLf).toBool() ? LineEnds::CrLf : LineEnds::Keep;
    const int encoding = settings.value(Key(kEncoding), static_cast<int>(stored.options.encoding)).toInt();
    if (encoding >= 0 && encoding <= static_cast<int>(EncodingChoice::Utf8)) {
        stored.options.encoding = static_cast<EncodingChoice>(encoding);
    }
    stored.options.job =
        settings.value(Key(kJob)).toString() == QStringLiteral("utf-8") ? SessionJob::ToUtf8 : SessionJob::Entities;
    Utf8Job& utf8 = stored.options.utf8;
    utf8.decodeEntities = settings.value(Key(kDecodeEntities), utf8.decodeEntities).toBool();
    utf8.repairMixed = settings.value(Key(kRepairMixed), utf8.repairMixed).toBool();
    utf8.repairDouble = settings.value(Key(kRepairDouble), utf8.repairDouble).toBool();
    stored.lastFolder = settings.value(Key(kLastFolder)).toString();
    stored.windowGeometry = settings.value(Key(kWindow)).toByteArray();
    stored.columns = settings.value(Key(kColumns)).toByteArray();
    stored.viewerGeometry = settings.value(Key(kViewer)).toByteArray();
    stored.askBeforeLosingUndo = settings.value(Key(kAskUndo), stored.askBeforeLosingUndo).toBool();
    return stored;
}

void SaveSettings(QSettings& settings, const StoredSettings& stored) {
    QStringList entries;
    for (const ReplacementEntry& entry : stored.entries) {
        entries << QString::fromStdString(entry);
    }
    settings.setValue(Key(kEntries), entries);
    settings.setValue(Key(kEntrySet), stored.entrySet);
    settings.setValue(Key(kSkipComments), stored.options.walk.skipComments);
    settings.setValue(Key(kSkipRawText), stored.options.walk.skipRawText);
    settings.setValue(Key(kKeepAttributeMeaning), stored.options.walk.keepAttributeMeaning);
    settings.setValue(Key(kCrLf), stored.options.walk.lineEnds == LineEnds::CrLf);
    settings.setValue(Key(kEncoding), static_cast<int>(stored.options.encoding));
    settings.setValue(Key(kJob),
                      stored.options.job == SessionJob::ToUtf8 ? QStringLiteral("utf-8") : QStringLiteral("entities"));
    settings.setValue(Key(kDecodeEntities), stored.options.utf8.decodeEntities);
    settings.setValue(Key(kRepairMixed), stored.options.utf8.repairMixed);
    settings.setValue(Key(kRepairDouble), stored.options.utf8.repairDouble);
    settings.setValue(Key(kLastFolder), stored.lastFolder);
    settings.setValue(Key(kWindow), stored.windowGeometry);
    settings.setValue(Key(kColumns), stored.columns);
    settings.setValue(Key(kViewer), stored.viewerGeometry);
    settings.setValue(Key(kAskUndo), stored.askBeforeLosingUndo);
}

}  // namespace veradiroz::ui
