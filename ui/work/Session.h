// The work behind the main window, without widgets: the current entry
// list, the file list, the options, the work beside the window and the
// last conversion's undo record. The window builds widgets, connects them
// here and shows what the session reports; tests drive it directly.
//
//   Session session;
//   session.CurrentList()->AddAll(DefaultEntries());
//   session.AddPaths({"site"});                 // Busy(Adding) ... Added(outcome)
//   session.Convert();                          // Busy(Converting) ... Converted(outcome)
//   session.Undo();                             // the files as they were
//
// One piece of work runs at a time; a start while one runs is ignored,
// except a change of the rules, whose recount follows the work under way.
#pragma once

#include <QObject>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "work/BackgroundRun.h"
#include "veradiroz/encoding.h"
#include "veradiroz/file_list.h"
#include "veradiroz/file_walk.h"
#include "veradiroz/files.h"
#include "veradiroz/matching.h"
#include "veradiroz/to_utf8.h"

namespace veradiroz::ui {

class EntryListModel;
class FileListModel;

// The job "Start !" does: the entities of the current list, or the move to
// UTF-8 with its options (utf8.encoding is that of the session's options).
enum class SessionJob { Entities, ToUtf8 };

// Every option counting and conversion take, passed through as one.
struct SessionOptions {
    WalkOptions walk;
    EncodingChoice encoding = EncodingChoice::Automatic;
    SessionJob job = SessionJob::Entities;
    Utf8Job utf8;
};

// What adding files did.
struct AddOutcome {
    std::size_t added = 0;            // rows appended
    std::size_t skipped = 0;          // already listed, or chosen twice
    std::vector<FileError> failures;  // folders not read, files not counted, each naming its path
    // Links in a folder not followed: they lead out of it (with the reason).
    std::vector<FileFailure> passedOver;
    bool cancelled = false;
};

struct RecountOutcome {
    bool cancelled = false;           // rows not reached show no count
    bool afterRun = false;            // the recount that follows a conversion or an undo
    std::vector<FileError> failures;  // the rows that could not be counted
};

struct ConversionOutcome {
    ConvertSummary summary;
    std::size_t total = 0;       // rows in the list
    std::size_t passedOver = 0;  // rows that could not be counted, not tried
    // The files left as they were, with why: the rows passed over, then
    // those that failed during the run, in list order each.
    std::vector<FileError> notConverted;
    // Moved to UTF-8 and sending forms or links whose bytes change.
    std::vector<std::string> sendsNonAscii;

    // Files finished with nothing to replace (rows passed over aside). A
    // run stopped early may not have reached every row passed over.
    [[nodiscard]] std::size_t Unchanged() const {
        return summary.filesUnchanged > passedOver ? summary.filesUnchanged - passedOver : 0;
    }
};

struct UndoOutcome {
    UndoSummary summary;
    // The files that could not be put back, with why, in list order; they
    // stay undoable.
    std::vector<FileError> notRestored;
};

class Session : public QObject {
    Q_OBJECT
public:
    enum class Work { Searching, Counting, Converting, Undoing };
    Q_ENUM(Work)

    explicit Session(QObject* parent = nullptr);
    // Stops the work under way after its file.
    ~Session() override;

    [[nodiscard]] EntryListModel* CurrentList() const { return currentList_; }
    [[nodiscard]] FileListModel* Files() const { return files_; }

    [[nodiscard]] const SessionOptions& Options() const { return options_; }
    // New options; a list with files is counted again under them.
    void SetOptions(const SessionOptions& options);
    // The current list and the options, as counting, conversion and the
    // viewer apply them.
    [[nodiscard]] MatchRules Rules() const;
    // The move to UTF-8 as the options choose it.
    [[nodiscard]] Utf8Job Utf8Rules() const;

    // Counts the list again, now or once the work under way has ended.
    // Whatever changes what Rules() gives calls this, so the counts always
    // agree with the viewer.
    void RulesChanged();

    // Adds files, and every HTML file below folders.
    void AddPaths(const QStringList& paths);
    // Takes rows out of the list (never off the disk).
    void RemoveRows(std::span<const std::size_t> rows);
    enum class Start { Started, Busy, NoEntries };
    // Converts every listed file it can (or moves it to UTF-8, as the
    // options choose); rows that could not be counted are passed over. For
    // the entities with no entries nothing is done.
    Start Convert();
    // Puts back the files of the last conversion.
    void Undo();
    // Asks the work under way to stop after the file it is at.
    void Cancel();
    // While held, the work under way, and any that starts, waits before its
    // next file (Held says so): the window asks whether to stop.
    void Hold(bool held);

    [[nodiscard]] bool Working() const;
    [[nodiscard]] bool UndoAvailable() const;

signals:
    // Work began or went on to its next step.
    void Busy(veradiroz::ui::Session::Work work);
    // Files done of files in the work under way; a total of 0 means not known yet.
    void Progressed(qulonglong done, qulonglong total);
    // The work waits, held, before its next file.
    void Held();
    // The work has ended: its outcome follows.
    void Idle();
    void Added(const veradiroz::ui::AddOutcome& outcome);
    void Recounted(const veradiroz::ui::RecountOutcome& outcome);
    void Converted(const veradiroz::ui::ConversionOutcome& outcome);
    void Undone(const veradiroz::ui::UndoOutcome& outcome);
    // The work let an unexpected error through (such as a lack of memory).
    void Failed(const QString& message);

private:
    using Finish = std::function<void()>;
    bool Run(Work work, std::function<void(TBackgroundRun::Worker&)> job, Finish finish);
    // Rows counted while adding, as the work hands them over.
    void TakeAdded(std::vector<FileRow> rows);
    void Recount(bool afterRun);
    void MarkRunFailures();

    EntryListModel* currentList_;
    FileListModel* files_;
    TBackgroundRun* runner_;
    SessionOptions options_;
    std::shared_ptr<UndoRecord> lastRun_;  // until the program ends
    // The last conversion's failures, kept on their rows over the recount
    // after it; a recount the user asks for tries them again.
    std::vector<FileError> runFailures_;
    bool recountPending_ = false;
    // Counts every change of the rules, so that an undo knows whether the
    // counts taken before the run still hold.
    std::uint64_t rulesVersion_ = 0;
    struct BeforeRun {
        std::vector<std::string> files;
        std::vector<CountOutcome> counts;
        std::uint64_t rulesVersion = 0;
    };
    BeforeRun beforeRun_;

    // What the work under way has found so far, for its end.
    struct Notes {
        std::size_t reached = 0;  // files finished
        bool complete = false;    // not stopped before the last file
        AddOutcome adding;
        ConvertSummary conversion;
        std::vector<std::string> sendsNonAscii;
        UndoSummary undo;
    };
    Notes notes_;
};

}  // namespace veradiroz::ui
