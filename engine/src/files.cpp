#include "veradiroz/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "descriptors.h"
#include "file_text.h"
#include "veradiroz/file_error.h"
#include "single_file.h"

namespace veradiroz {

namespace {

// Runs fn; a FileError it raises names path, and so does running out of
// memory for it.
template <typename Fn>
auto NamingThePath(const std::string& path, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (FileError& e) {
        if (e.Path().empty()) {
            e.WithPath(path);
        }
        throw;
    } catch (const std::bad_alloc&) {
        throw FileError(FileFault::OutOfMemory, ENOMEM).WithPath(path);
    }
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::uint64_t CountMatches(const std::string& path, const MatchRules& rules) {
    return CountMatchesAndEncoding(path, rules).places;
}

CountedFile CountMatchesAndEncoding(const std::string& path, const MatchRules& rules) {
    CountedFile counted;
    if (path.empty()) {
        return counted;
    }
    NamingThePath(path, [&] {
        detail::OpenedFile file = detail::OpenForReading(path, detail::Missing::Absent);
        if (file.fd.Valid()) {
            EncodingDecision decision;
            counted.places = detail::CountInFile(file.fd.Get(), rules, &decision, ReadAsXmlByName(path));
            counted.encoding = decision;
        }
    });
    return counted;
}

std::uint64_t CountPlaces(const std::string& path, const MatchRules& rules) {
    return CountPlacesAndEncoding(path, rules).places;
}

CountedFile CountPlacesAndEncoding(const std::string& path, const MatchRules& rules) {
    CountedFile counted;
    if (path.empty()) {
        return counted;
    }
    NamingThePath(path, [&] {
        detail::OpenedFile file = detail::OpenForReading(path, detail::Missing::Absent);
        if (file.fd.Valid()) {
            EncodingDecision decision;
            counted.places = detail::PlacesInFile(file.fd.Get(), rules, &decision, ReadAsXmlByName(path));
            counted.encoding = decision;
        }
    });
    return counted;
}

EncodingDecision FileEncoding(const std::string& path, EncodingChoice choice) {
    return NamingThePath(path, [&] {
        detail::OpenedFile file = detail::OpenForReading(path, detail::Missing::Raise);
        return detail::DecideFileEncoding(file.fd.Get(), choice, ReadAsXmlByName(path));
    });
}

std::optional<std::string> ReadFileForView(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    return NamingThePath(path, [&]() -> std::optional<std::string> {
        detail::OpenedFile file = detail::OpenForReading(path, detail::Missing::Absent);
        if (!file.fd.Valid()) {
            return std::nullopt;
        }
        std::string bytes;
        if (file.st.st_size > 0) {
            bytes.reserve(static_cast<std::size_t>(file.st.st_size));
        }
        detail::FdSource source(file.fd.Get());
        char chunk[64 << 10];
        while (const std::size_t n = source.Read(chunk, sizeof chunk)) {
            bytes.append(chunk, n);
        }
        return bytes;
    });
}

bool ForEachViewMatchInFile(const std::string& path, const MatchRules& rules,
                            const std::function<void(const ViewMatch&)>& onMatch) {
    if (path.empty()) {
        return false;
    }
    return NamingThePath(path, [&] {
        detail::OpenedFile file = detail::OpenForReading(path, detail::Missing::Absent);
        if (!file.fd.Valid()) {
            return false;
        }
        detail::ViewMatchesInFile(file.fd.Get(), rules, onMatch, ReadAsXmlByName(path));
        return true;
    });
}

}  // namespace veradiroz
