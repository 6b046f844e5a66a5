#include "veradiroz/count_to_utf8.h"

#include "count_each_with.h"
#include "veradiroz/file_error.h"

namespace veradiroz {

void CountEachToUtf8(std::span<const std::string> paths, const Utf8Job& job, WhenMissing missing,
                     const std::function<bool(std::size_t index, const CountOutcome& outcome)>& onCounted) {
    CountEachWith(
        paths, missing,
        [&](const std::string& path, CountOutcome& outcome) {
            const Utf8Count counted = CountToUtf8(path, job);
            outcome.encoding = counted.encoding;
            if (counted.findings.Mixed() && !job.repairMixed) {
                outcome.error = MixedRefused().WithPath(path);
            } else {
                outcome.count = counted.places;
            }
        },
        onCounted);
}

}  // namespace veradiroz
