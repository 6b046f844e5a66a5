/*
 * Answers questions about a file given by its path: whether it exists, which encoding it is in,
 * and how many or which matches it holds. The counting functions share one helper and differ only
 * in the walk handed to it. Opening and walking run inside NamingThePath, so a FileError that
 * names no file yet leaves here with the path.
 */
#include "veradiroz/files.h"

#include <sys/stat.h>

#include "files/descriptors.h"
#include "files/file_text.h"
#include "files/naming_the_path.h"
#include "veradiroz/file_error.h"

namespace veradiroz {

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a dangling link gives false, while a pipe or device gives
    // true. A stat that fails for lack of permission also reads as absent.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

using FileCounter = std::uint64_t (*)(int fd, const MatchRules& rules, EncodingDecision* decided, bool readAsXml);

// An empty path or an absent file gives a default CountedFile, not an error.
CountedFile CountWith(FileCounter count, const std::string& path, const MatchRules& rules) {
    CountedFile counted;
    if (path.empty()) {
        return counted;
    }
    files::NamingThePath(path, [&] {
        files::OpenedFile file = files::OpenForReading(path, files::Missing::Absent);
        if (file.fd.Valid()) {
            EncodingDecision decision;
            // The walk fills in decision as it counts, so the encoding needs no separate pass.
            counted.places = count(file.fd.Get(), rules, &decision, ReadAsXmlByName(path));
            counted.encoding = decision;
        }
    });
    return counted;
}

}  // namespace

std::uint64_t CountMatches(const std::string& path, const MatchRules& rules) {
    return CountMatchesAndEncoding(path, rules).places;
}

CountedFile CountMatchesAndEncoding(const std::string& path, const MatchRules& rules) {
    return CountWith(&files::CountInFile, path, rules);
}

std::uint64_t CountPlaces(const std::string& path, const MatchRules& rules) {
    return CountPlacesAndEncoding(path, rules).places;
}

CountedFile CountPlacesAndEncoding(const std::string& path, const MatchRules& rules) {
    return CountWith(&files::PlacesInFile, path, rules);
}

EncodingDecision FileEncoding(const std::string& path, EncodingChoice choice) {
    return files::NamingThePath(path, [&] {
        // The descriptor is used below unchecked, so a missing file has to raise here.
        files::OpenedFile file = files::OpenForReading(path, files::Missing::Raise);
        return files::DecideFileEncoding(file.fd.Get(), choice, ReadAsXmlByName(path));
    });
}

bool ForEachViewMatchInFile(const std::string& path, const MatchRules& rules,
                            const std::function<void(const ViewMatch&)>& onMatch) {
    if (path.empty()) {
        return false;
    }
    return files::NamingThePath(path, [&] {
        files::OpenedFile file = files::OpenForReading(path, files::Missing::Absent);
        if (!file.fd.Valid()) {
            return false;
        }
        files::ViewMatchesInFile(file.fd.Get(), rules, onMatch, ReadAsXmlByName(path));
        // True means the file was opened and walked, even if onMatch was never called.
        return true;
    });
}

}  // namespace veradiroz
