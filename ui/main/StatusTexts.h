// What the main window writes into its status line and its error boxes,
// made from the session's outcomes without any widget, so that each text
// can be checked on its own.
#pragma once

#include <QString>

#include <cstddef>
#include <span>
#include <string>

#include "work/Session.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_list.h"
#include "veradiroz/file_walk.h"
#include "veradiroz/files.h"

namespace veradiroz::ui {

// So many files are named one by one in an error box; the rest are counted.
inline constexpr std::size_t kFailuresShown = 10;

// "2 Dateien, 1 Stelle, 1 Fehler", with the duplicates and the links passed
// over and ", abgebrochen" when the work was stopped.
[[nodiscard]] QString ListStatusText(const ListTotals& totals, std::size_t skipped, bool cancelled,
                                     std::size_t passedOver = 0);
// "3 Dateien geändert, 1 unverändert, 0 Fehler, 5 Stellen ersetzt".
[[nodiscard]] QString ConversionStatusText(const ConversionOutcome& outcome);
// "1 Datei wiederhergestellt, 0 belassen, 0 Fehler".
[[nodiscard]] QString UndoStatusText(const UndoSummary& summary);
// One line for the page "Dateien" when options the first start has on are
// off (comments, scripts, attribute values, "(c)" in prose only), so that a setting remembered from long ago is in sight: "Achtung:
// Es wird auch in Kommentaren ersetzt (Seite „Optionen“)." Empty when all
// of them are on.
[[nodiscard]] QString RiskyOptionsText(const WalkOptions& options);
// The line while work runs: "Zählen..." and the like.
[[nodiscard]] QString BusyStatusText(Session::Work work);

// A message with the period rule, and its file on a line of its own.
[[nodiscard]] QString MessageAndPath(const std::string& message, const std::string& path);
// The first kFailuresShown failures, each as MessageAndPath, a blank line
// between them, and "und 3 weitere" for the rest.
[[nodiscard]] QString FailureBlocks(std::span<const FileError> failures);
// The same for paths passed over on purpose, each with its reason.
[[nodiscard]] QString FailureBlocks(std::span<const FileFailure> passedOver);
// The error box after a conversion that left files as they were.
[[nodiscard]] QString NotConvertedText(const ConversionOutcome& outcome);
// The error box after an undo that could not put files back.
[[nodiscard]] QString NotRestoredText(std::span<const FileError> notRestored);
// What the window says once it is shown: why its settings are not kept,
// and the stored entries it passed over; empty when there is nothing.
[[nodiscard]] QString StartNoticeText(const QString& settingsProblem, std::span<const ReplacementEntry> passedOver);
// The warning after an undo that left files alone; empty when it left none.
[[nodiscard]] QString LeftAloneText(std::span<const std::string> leftAlone);
// The pages moved to UTF-8 whose forms or links send other bytes from now
// on, one line each (the first kFailuresShown).
[[nodiscard]] QString SendsNonAsciiText(std::span<const std::string> pages);

}  // namespace veradiroz::ui
