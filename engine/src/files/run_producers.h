// A run over many files whose new texts come from producers: the loop
// behind ConvertFiles and ToUtf8Files, with their batching, keepGoing,
// progress, backups and undo (see files.h).
#pragma once

#include <functional>
#include <span>
#include <string>

#include "files/batch.h"
#include "veradiroz/files.h"

namespace veradiroz::files {

// Declared in files.h, where UndoRecord names it its friend.
ConvertSummary RunProducers(std::span<const std::string> paths, const ConvertControl& control,
                            const std::function<const Producer&(const std::string& path)>& producerFor);

}  // namespace veradiroz::files
