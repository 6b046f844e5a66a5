#include "veradiroz/count_to_utf8.h"

#include <sys/stat.h>

#include <cerrno>

#include "veradiroz/file_error.h"

namespace veradiroz {

void CountEachToUtf8(std::span<const std::string> paths, const Utf8Job& job, WhenMissing missing,
                     const std::function<bool(std::size_t index, const CountOutcome& outcome)>& onCounted) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        CountOutcome outcome;
        try {
            struct stat st {};
            if (missing == WhenMissing::Fails && ::stat(paths[i].c_str(), &st) != 0) {
                throw FileError::FromErrno(errno);
            }
            const Utf8Count counted = CountToUtf8(paths[i], job);
            outcome.encoding = counted.encoding;
            if (counted.findings.Mixed() && !job.repairMixed) {
                outcome.error = MixedRefused().WithPath(paths[i]);
            } else {
                outcome.count = counted.places;
            }
        } catch (const EncodingRefused& refused) {
            outcome.error = FileError(refused).WithPath(paths[i]);
            outcome.encoding = refused.Decision();
        } catch (const FileError& error) {
            outcome.error = FileError(error).WithPath(paths[i]);
        }
        if (!onCounted(i, outcome)) {
            return;
        }
    }
}

}  // namespace veradiroz
