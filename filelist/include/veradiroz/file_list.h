// The list of chosen files with the places a conversion would replace in
// each (CountPlaces): the number the window shows is the number a
// conversion's result line will report.
//
// Rows are numbered from 0; a new list has none.
//
// Counting is done file by file (CountEach) so that a caller can show
// progress, stop between files, and count on another thread than the one
// that owns the list; the outcomes are then written into the rows. A file
// that cannot be counted does not stop the others: its row keeps the
// message instead of a count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veradiroz/encoding.h"
#include "veradiroz/file_error.h"
#include "veradiroz/file_walk.h"
#include "veradiroz/matching.h"

namespace veradiroz {

// What counting one file gave: a count, or the fault that stopped it
// (naming the file; its what() is the message shown). Neither means not
// counted.
struct CountOutcome {
    std::optional<std::uint64_t> count;
    std::optional<FileError> error;
    // How the file was read, or for a refused file what it was refused
    // as; nothing when it was not read (missing, failed).
    std::optional<EncodingDecision> encoding;
    friend bool operator==(const CountOutcome&, const CountOutcome&) = default;
};

struct FileRow {
    std::string fileName;  // a path as the file system takes it
    CountOutcome counted;
    std::string shownName{};  // how the list shows it; the path itself when empty
    friend bool operator==(const FileRow&, const FileRow&) = default;
};

// The count cell's text for a failed row.
inline constexpr const char* kFailedCountText = "Fehler";

// The count as the list shows it: decimal digits, "Fehler" after a failure,
// empty when not counted.
[[nodiscard]] std::string CountText(const FileRow& row);

// The encoding cell's text: "UTF-8", "UTF-8 mit BOM", "Windows-1252" or
// "ISO-8859-15", followed by ", XML" for a file browsers read as XML
// (", XHTML" where its doctype gives it HTML's entity names) and by
// " – Datei ist UTF-8" where the chosen encoding contradicts the file; for a
// refused file the label it declares ("koi8-r"), "UTF-8 ungültig" or "keine
// Textdatei"; empty when the file was not read.
[[nodiscard]] std::string EncodingText(const FileRow& row);

// How many rows were read in a chosen encoding that their file proves
// wrong (a UTF-8 file taken as Windows-1252): converting them writes wrong
// characters, so "Start !" asks first, once for them all, with the question
// ContradictedEncodingQuestion gives.
[[nodiscard]] std::size_t FilesProvingUtf8(std::span<const FileRow> rows);
[[nodiscard]] std::string ContradictedEncodingQuestion(std::size_t files);

// How a path under which no file exists counts: a file deleted after it was
// listed counts 0, a path that names nothing cannot be added.
enum class WhenMissing { CountsZero, Fails };

// Counts the files in order. onCounted gets each file's index and outcome
// and says whether to go on. Only a FileError is caught into the outcome.
void CountEach(std::span<const std::string> paths, const MatchRules& rules, WhenMissing missing,
               const std::function<bool(std::size_t index, const CountOutcome& outcome)>& onCounted);

struct ListTotals {
    std::size_t files = 0;     // rows
    std::uint64_t places = 0;  // their counts added up
    std::size_t failed = 0;    // rows that could not be counted
};

class FileList {
public:
    [[nodiscard]] const std::vector<FileRow>& Rows() const { return rows_; }
    [[nodiscard]] std::size_t Size() const { return rows_.size(); }
    [[nodiscard]] bool Empty() const { return rows_.empty(); }

    // Makes path the new last row.
    void Append(const std::string& path, const CountOutcome& counted, const std::string& shownName = {});
    void Append(FileRow&& row);

    // Writes a row's outcome; out of range does nothing.
    void SetCounted(std::size_t row, const CountOutcome& counted);

    // Removes count rows from first on (clamped to the list).
    void Remove(std::size_t first, std::size_t count);

    // The file name of a row; empty out of range.
    [[nodiscard]] std::string FileName(std::size_t row) const;

    // The file names, first to last, as conversion takes them.
    [[nodiscard]] std::vector<std::string> Files() const;

    [[nodiscard]] ListTotals Totals() const;

    // The rows whose counting failed, with their messages.
    [[nodiscard]] std::vector<FileError> Failures() const;

private:
    std::vector<FileRow> rows_;
};

}  // namespace veradiroz
