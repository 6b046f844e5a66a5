/*
 * Converts or reads one file at a time: a failure that the run over many files records in its
 * summary is thrown here, and reading returns the whole content in memory.
 */
#include "files/single_file.h"

#include <cerrno>
#include <utility>

#include "files/descriptors.h"
#include "files/file_text.h"
#include "files/naming_the_path.h"
#include "veradiroz/file_error.h"

namespace veradiroz {

void ConvertFile(const std::string& path, const MatchRules& rules) {
    if (path.empty()) {
        throw FileError::FromErrno(ENOENT);
    }
    ConvertSummary summary = ConvertFiles(std::span<const std::string>(&path, 1), rules);
    if (!summary.failures.empty()) {
        throw std::move(summary.failures.front());
    }
}

std::optional<std::string> ReadFileForView(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    return files::NamingThePath(path, [&]() -> std::optional<std::string> {
        files::OpenedFile file = files::OpenForReading(path, files::Missing::Absent);
        // An empty file goes on and gives an empty string, not nullopt.
        if (!file.fd.Valid()) {
            return std::nullopt;
        }
        std::string bytes;
        // The size only saves reallocations: the loop runs until Read gives 0, so a /proc file
        // showing size 0 is still read.
        if (file.st.st_size > 0) {
            bytes.reserve(static_cast<std::size_t>(file.st.st_size));
        }
        files::FdSource source(file.fd.Get());
        char chunk[64 << 10];
        while (const std::size_t n = source.Read(chunk, sizeof chunk)) {
            bytes.append(chunk, n);
        }
        return bytes;
    });
}

}  // namespace veradiroz
