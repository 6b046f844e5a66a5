// The viewer's work without widgets: a file read and walked for its
// places, the preview of its conversion, a text found in it. Each runs as
// a job of the viewer's TBackgroundRun and can be driven by tests directly.
// A stopped job returns early, with whatever it has: its outcome is dropped.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/ViewerFile.h"
#include "viewer/ViewerText.h"
#include "veradiroz/to_utf8.h"
#include "veradiroz/encoding.h"
#include "veradiroz/matching.h"
#include "work/BackgroundRun.h"

namespace veradiroz::ui {

// A text as the viewer shows it, with its marks (offsets into the
// viewer's text, ascending).
struct ViewerContent {
    std::shared_ptr<const ViewerText> text;
    std::shared_ptr<const std::vector<ViewMatch>> marks;
    EncodingDecision encoding;
};

// Reads the whole file at path, reporting progress (done, total bytes) as it
// goes; nothing when no file is there or progress said to stop.
// ViewerBytes::ReadFile by default.
using ViewerReader =
    std::function<std::optional<ViewerBytes>(const std::string& path, const ViewerBytes::Progress& progress)>;

// The file with the places its conversion under rules would replace (as
// the file list counts them); nothing when no file is there.
// Raises FileError (EncodingRefused for a refused encoding) when the file
// cannot be shown, and a plain error when it cannot fit in memory.
// With job, the marks are the places the move to UTF-8 changes instead:
// the file is moved in memory, and a page the move refuses raises its
// refusal.
[[nodiscard]] std::optional<ViewerContent> LoadViewerFile(const std::string& path, const MatchRules& rules,
                                                          const ViewerReader& read, TBackgroundRun::Worker& control,
                                                          const std::optional<Utf8Job>& job = std::nullopt);

// The file of plain (as LoadViewerFile made it) converted under rules as
// the conversion would write it, each replacement's text marked.
// With job, the page as the move to UTF-8 writes it, each change marked.
[[nodiscard]] ViewerContent MakePreview(const ViewerContent& plain, const MatchRules& rules,
                                        TBackgroundRun::Worker& control,
                                        const std::optional<Utf8Job>& job = std::nullopt);

// The most places a find marks: their list takes 16 bytes a place.
inline constexpr std::size_t kFindLimit = std::size_t{1} << 20;

// Every place where needle stands in text, by the viewer's offsets; a
// needle never spans a line end. At most limit places, the first ones.
[[nodiscard]] std::vector<ViewMatch> FindInText(const ViewerText& text, const QString& needle,
                                                Qt::CaseSensitivity sensitivity, TBackgroundRun::Worker& control,
                                                std::size_t limit = kFindLimit);

}  // namespace veradiroz::ui
