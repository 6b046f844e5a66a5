#include "veradiroz/file_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "veradiroz/file_error.h"
#include "veradiroz/files.h"

namespace veradiroz {

std::string CountText(const FileRow& row) {
    if (row.counted.count) {
        return std::to_string(*row.counted.count);
    }
    return row.counted.error ? std::string(kFailedCountText) : std::string();
}

std::string EncodingText(const FileRow& row) {
    if (!row.counted.encoding) {
        return {};
    }
    const EncodingDecision& decision = *row.counted.encoding;
    switch (decision.verdict) {
    case EncodingDecision::Verdict::Supported:
        break;
    case EncodingDecision::Verdict::UnsupportedEncoding:
        return decision.label;
    case EncodingDecision::Verdict::InvalidUtf8:
        return "UTF-8 ungültig";
    case EncodingDecision::Verdict::NotText:
        return "keine Textdatei";
    }
    std::string text = "Windows-1252";
    if (decision.byteOrderMark) {
        text = "UTF-8 mit BOM";
    } else if (decision.encoding == TextEncoding::Utf8) {
        text = "UTF-8";
    } else if (decision.encoding == TextEncoding::Iso8859_15) {
        text = "ISO-8859-15";
    }
    if (decision.xml) {
        text += decision.xmlNamedEntities ? ", XHTML" : ", XML";
    }
    if (decision.provesUtf8) {
        text += " – Datei ist UTF-8";
    }
    return text;
}

std::size_t FilesProvingUtf8(std::span<const FileRow> rows) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const FileRow& row) {
        return row.counted.encoding && row.counted.encoding->provesUtf8;
    }));
}

std::string ContradictedEncodingQuestion(std::size_t files) {
    const std::string which = files == 1 ? "Eine Datei ist" : std::to_string(files) + " Dateien sind";
    return which +
           " nachweislich UTF-8, die gewählte Kodierung macht daraus falsche Zeichen. "
           "Trotzdem umwandeln?";
}

void CountEach(std::span<const std::string> paths, const MatchRules& rules, WhenMissing missing,
               const std::function<bool(std::size_t index, const CountOutcome& outcome)>& onCounted) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        CountOutcome outcome;
        try {
            struct stat st {};
            if (missing == WhenMissing::Fails && ::stat(paths[i].c_str(), &st) != 0) {
                throw FileError::FromErrno(errno);
            }
            // A refused file raises here, with the message naming its encoding.
            const CountedFile counted = CountPlacesAndEncoding(paths[i], rules);
            outcome.count = counted.places;
            outcome.encoding = counted.encoding;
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

void FileList::Append(const std::string& path, const CountOutcome& counted, const std::string& shownName) {
    rows_.push_back(FileRow{path, counted, shownName});
}

void FileList::Append(FileRow&& row) { rows_.push_back(std::move(row)); }

void FileList::SetCounted(std::size_t row, const CountOutcome& counted) {
    if (row < rows_.size()) {
        rows_[row].counted = counted;
    }
}

void FileList::Remove(std::size_t first, std::size_t count) {
    if (first >= rows_.size()) {
        return;
    }
    count = std::min(count, rows_.size() - first);
    const auto begin = rows_.begin() + static_cast<std::ptrdiff_t>(first);
    rows_.erase(begin, begin + static_cast<std::ptrdiff_t>(count));
}

std::string FileList::FileName(std::size_t row) const {
    return row < rows_.size() ? rows_[row].fileName : std::string();
}

std::vector<std::string> FileList::Files() const {
    std::vector<std::string> names;
    names.reserve(rows_.size());
    for (const FileRow& row : rows_) {
        names.push_back(row.fileName);
    }
    return names;
}

ListTotals FileList::Totals() const {
    ListTotals totals;
    for (const FileRow& row : rows_) {
        ++totals.files;
        totals.places += row.counted.count.value_or(0);
        totals.failed += row.counted.error ? 1 : 0;
    }
    return totals;
}

std::vector<FileError> FileList::Failures() const {
    std::vector<FileError> failures;
    for (const FileRow& row : rows_) {
        if (row.counted.error) {
            failures.push_back(FileError(*row.counted.error).WithPath(row.fileName));
        }
    }
    return failures;
}

}  // namespace veradiroz
