/*
 * Builds the German texts for the status line and the message boxes out of plain result values.
 * Counts go through Counted, which picks singular or plural, and paths through ShownPath. The long
 * lists are cut at kFailuresShown, with AndMore counting the rest; FailureBlocks does this through
 * Blocks, while the one-line lists have loops of their own. No state is kept between calls, so
 * they need no order.
 */
#include "main/StatusTexts.h"

#include <QFile>
#include <QStringList>

#include "veradiroz/file_error.h"
#include "veradiroz/to_utf8.h"

namespace veradiroz::ui {

namespace {

// A path is held as the bytes the file system uses; decodeName reads them in that encoding, where
// fromStdString would take them for UTF-8.
QString ShownPath(const std::string& path) { return QFile::decodeName(path.c_str()); }

// "1 Datei" but "2 Dateien".
QString Counted(std::uint64_t n, const char* one, const char* many) {
    // Zero takes the plural as well: "0 Dateien".
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

// The subtraction is unsigned, so all must not be below shown; the callers check that first. With
// 10 shown of 13 it gives "und 3 weitere".
QString AndMore(std::size_t shown, std::size_t all) { return QStringLiteral("und %1 weitere").arg(all - shown); }

}  // namespace

QString ListStatusText(const ListTotals& totals, std::size_t skipped, bool cancelled, std::size_t passedOver) {
    // Files and places are told even at zero; the parts after them appear when there is something
    // to tell.
    QString text =
        Counted(totals.files, "Datei", "Dateien") + QStringLiteral(", ") + Counted(totals.places, "Stelle", "Stellen");
    if (totals.failed > 0) {
        text += QStringLiteral(", %1 Fehler").arg(totals.failed);
    }
    if (skipped > 0) {
        text += QStringLiteral(", %1 doppelte übersprungen").arg(skipped);
    }
    if (passedOver > 0) {
        text += QStringLiteral(", ") + Counted(passedOver, "Verknüpfung", "Verknüpfungen") +
                QStringLiteral(" nicht gefolgt");
    }
    if (cancelled) {
        text += QStringLiteral(", abgebrochen");
    }
    return text;
}

QString RiskyOptionsText(const WalkOptions& options) {
    // Three of the options are risky when off, literalEntries when on, hence the one test without
    // a negation.
    QStringList where;
    if (!options.skipComments) {
        where << QStringLiteral("in Kommentaren");
    }
    if (!options.skipRawText) {
        where << QStringLiteral("in Skripten und Stilen");
    }
    if (!options.keepAttributeMeaning) {
        where << QStringLiteral("(c) und Ähnliches in Attributwerten");
    }
    if (options.literalEntries) {
        where << QStringLiteral("(c) und Ähnliches außerhalb des Fließtexts");
    }
    if (where.isEmpty()) {
        return {};
    }
    // The last phrase is split off to follow "sowie": three phrases read "a, b sowie c", and a
    // single one stands alone. takeLast needs a list that is not empty, which the return above
    // ensures.
    const QString last = where.takeLast();
    const QString all = where.isEmpty() ? last : where.join(QStringLiteral(", ")) + QStringLiteral(" sowie ") + last;
    return QStringLiteral("Achtung: Es wird auch %1 ersetzt (Seite „Optionen“).").arg(all);
}

QString ConversionStatusText(const ConversionOutcome& outcome) {
    QString text =
        Counted(outcome.summary.filesWritten, "Datei", "Dateien") + QStringLiteral(" geändert, ") +
        QStringLiteral("%1 unverändert, %2 Fehler, ").arg(outcome.Unchanged()).arg(outcome.notConverted.size()) +
        Counted(outcome.summary.placesReplaced, "Stelle", "Stellen") + QStringLiteral(" ersetzt");
    if (outcome.summary.cancelled) {
        text += QStringLiteral(", abgebrochen");
    }
    return text;
}

QString UndoStatusText(const UndoSummary& summary) {
    return Counted(summary.filesRestored, "Datei", "Dateien") +
           QStringLiteral(" wiederhergestellt, %1 belassen, %2 Fehler")
               .arg(summary.leftAlone.size())
               .arg(summary.failures.size());
}

QString BusyStatusText(Session::Work work) {
    // There is no default branch, so a compiler can warn when a new kind of work lacks its text; a
    // value outside the four gets the empty string below.
    switch (work) {
    case Session::Work::Searching:
        return QStringLiteral("Suchen...");
    case Session::Work::Counting:
        return QStringLiteral("Zählen...");
    case Session::Work::Converting:
        return QStringLiteral("Umwandeln...");
    case Session::Work::Undoing:
        return QStringLiteral("Wiederherstellen...");
    }
    return QString();
}

QString MessageAndPath(const std::string& message, const std::string& path) {
    QString text = QString::fromStdString(ErrorBoxText(message));
    // A failure without a file gets no second line, so the text does not end in an empty one.
    if (!path.empty()) {
        text += u'\n' + ShownPath(path);
    }
    return text;
}

namespace {

// block(i) is the i-th of count blocks.
template <typename Block>
QString Blocks(std::size_t count, const Block& block) {
    QStringList blocks;
    // With 12 failures ten blocks are made and "und 2 weitere" follows; with exactly 10 there is
    // no such line.
    for (std::size_t i = 0; i < count && i < kFailuresShown; ++i) {
        blocks << block(i);
    }
    if (count > kFailuresShown) {
        blocks << AndMore(kFailuresShown, count);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace

QString FailureBlocks(std::span<const FileError> failures) {
    return Blocks(failures.size(),
                  [&](std::size_t i) { return MessageAndPath(failures[i].what(), failures[i].Path()); });
}

QString FailureBlocks(std::span<const FileFailure> passedOver) {
    return Blocks(passedOver.size(),
                  [&](std::size_t i) { return MessageAndPath(passedOver[i].message, passedOver[i].path); });
}

QString NotConvertedText(const ConversionOutcome& outcome) {
    // The noun follows the total, not the failures: one of five reads "1 von 5 Dateien".
    const QString head = QStringLiteral("Nicht umgewandelt: %1 von %2.")
                             .arg(outcome.notConverted.size())
                             .arg(Counted(outcome.total, "Datei", "Dateien"));
    return head + QStringLiteral("\n\n") + FailureBlocks(outcome.notConverted);
}

QString NotRestoredText(std::span<const FileError> notRestored) {
    return QStringLiteral("Nicht wiederhergestellt: %1.").arg(Counted(notRestored.size(), "Datei", "Dateien")) +
           QStringLiteral("\n\n") + FailureBlocks(notRestored);
}

QString StartNoticeText(const QString& settingsProblem, std::span<const ReplacementEntry> passedOver) {
    // Joining an empty list gives an empty string, which is how the caller learns that there is
    // nothing to say.
    QStringList notices;
    if (!settingsProblem.isEmpty()) {
        notices << settingsProblem;
    }
    if (!passedOver.empty()) {
        notices << QStringLiteral("Gespeicherte Einträge ohne Suchtext oder ohne „-->“ wurden übergangen:");
        for (const ReplacementEntry& entry : passedOver) {
            notices << QString::fromStdString(entry);
        }
    }
    return notices.join(u'\n');
}

QString LeftAloneText(std::span<const std::string> leftAlone) {
    // Without this return the heading would stand alone over no files.
    if (leftAlone.empty()) {
        return QString();
    }
    QStringList lines{QStringLiteral("Seit der Umwandlung geändert und daher belassen:")};
    for (std::size_t i = 0; i < leftAlone.size() && i < kFailuresShown; ++i) {
        lines << ShownPath(leftAlone[i]);
    }
    if (leftAlone.size() > kFailuresShown) {
        lines << AndMore(kFailuresShown, leftAlone.size());
    }
    return lines.join(u'\n');
}

QString SendsNonAsciiText(std::span<const std::string> pages) {
    QStringList lines;
    for (std::size_t i = 0; i < pages.size() && i < kFailuresShown; ++i) {
        // The message is read back as UTF-8, so the path is first turned from the file system's
        // encoding into that.
        lines << QString::fromStdString(SendsNonAsciiMessage(ShownPath(pages[i]).toStdString()));
    }
    if (pages.size() > kFailuresShown) {
        lines << AndMore(kFailuresShown, pages.size());
    }
    return lines.join(u'\n');
}

}  // namespace veradiroz::ui
