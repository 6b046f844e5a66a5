/*
 * Runs adding, counting, converting and undoing as background work and brings the results back to
 * the list models and out as signals. Each operation copies what it needs, then gives Run a job
 * and a finishing step. The job posts closures that fill notes_ or the file model, and the
 * finishing step reads notes_ to report the outcome. Rule changes during work are remembered and
 * lead to a recount afterwards. A conversion leaves behind its undo record, the earlier counts and
 * its failures, which the following recount and Undo rely on.
 */
#include "work/Session.h"

#include <QFile>

#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>

#include "work/EntryListModel.h"
#include "work/FileListModel.h"
#include "veradiroz/count_to_utf8.h"

namespace veradiroz::ui {

namespace {

std::vector<std::string> FileSystemNames(const QStringList& paths) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        names.push_back(QFile::encodeName(path).toStdString());
    }
    return names;
}

// Counts the files and hands the outcomes over in batches, each with the
// report that covers it, and those counted before a cancel at the end.
using HandOver = std::function<void(std::size_t first, std::vector<CountOutcome> outcomes)>;
// What a row counts under the job chosen: the entities' matches, or the
// places the move to UTF-8 changes.
struct Counting {
    MatchRules rules;
    SessionJob job = SessionJob::Entities;
    Utf8Job utf8;
};
void CountInBatches(TBackgroundRun::Worker& worker, std::span<const std::string> files, const Counting& counting,
                    WhenMissing missing, const HandOver& handOver) {
    std::vector<CountOutcome> batch;
    std::size_t first = 0;
    const auto onCounted = [&](std::size_t i, const CountOutcome& outcome) {
        // The outcome joins the batch before the report is considered, so a report of i + 1 files
        // includes file i. The value returned passes the worker's wish to go on or stop back to
        // the counting loop.
        batch.push_back(outcome);
        if (!worker.ReportDue(i + 1, files.size())) {
            return worker.GoOn();
        }
        handOver(first, std::move(batch));
        // A moved-from vector has no guaranteed content, so it is emptied explicitly. If reports
        // fall due after files 3 and 7, the batches are 0 to 2 with first 0, then 3 to 6 with
        // first 3.
        batch.clear();
        first = i + 1;
        return worker.Progress(i + 1, files.size());
    };
    if (counting.job == SessionJob::ToUtf8) {
        CountEachToUtf8(files, counting.utf8, missing, onCounted);
    } else {
        CountEach(files, counting.rules, missing, onCounted);
    }
    if (!batch.empty()) {
        handOver(first, std::move(batch));
    }
}

}  // namespace

Session::Session(QObject* parent)
    : QObject(parent),
      currentList_(new EntryListModel(this)),
      files_(new FileListModel(this)),
      runner_(new TBackgroundRun(TBackgroundRun::Policy::Queue, this)) {
    currentList_->SetWalkOptions(options_.walk);
    connect(runner_, &TBackgroundRun::Progressed, this, &Session::Progressed);
    connect(runner_, &TBackgroundRun::Finished, this, &Session::Idle);
    connect(runner_, &TBackgroundRun::Held, this, &Session::Held);
}

Session::~Session() {
    // The work may not outlive what it reports to.
    runner_->Stop();
}

void Session::SetOptions(const SessionOptions& options) {
    options_ = options;
    // Needed even with an empty file list, where RulesChanged is not called. With rows listed the
    // version goes up twice, which does no harm, as Undo only tests whether it is still the same.
    ++rulesVersion_;
    currentList_->SetWalkOptions(options_.walk);
    // Files being added were counted under the old options.
    if (files_->rowCount() > 0 || Working()) {
        RulesChanged();
    }
}

MatchRules Session::Rules() const {
    MatchRules rules(currentList_->List().Entries(), options_.walk, options_.encoding);
    // A chosen encoding is for the pages' letters: no choice makes a program
    // or a UTF-16 page fit to be rewritten byte by byte.
    rules.SetTextOnly(true);
    return rules;
}

Utf8Job Session::Utf8Rules() const {
    Utf8Job job = options_.utf8;
    // The encoding chosen for the session replaces whatever options_.utf8 carries, so both jobs
    // read files under the same choice.
    job.encoding = options_.encoding;
    return job;
}

bool Session::Working() const { return runner_->Running(); }

// The pointer is null until a first conversion has ended; a run that recorded nothing offers no
// undo either.
bool Session::UndoAvailable() const { return lastRun_ && !lastRun_->Empty(); }

void Session::Cancel() { runner_->Cancel(); }

void Session::Hold(bool held) { runner_->Hold(held); }

// Starts one piece of work with fresh notes. The finishing step runs after success and failure
// alike, so it must cope with notes that are only partly filled. If it starts further work itself,
// it has to take what it needs from notes_ first, because that nested call clears them.
bool Session::Run(Work work, std::function<void(TBackgroundRun::Worker&)> job, Finish finish) {
    notes_ = Notes{};
    // Whether the work ended or failed, the session then goes on the same way.
    // Shared, so that the job's thread copies no more than a pointer.
    auto ended = std::make_shared<const Finish>([this, finish = std::move(finish)] {
        finish();
        // The finishing step may already have started a recount. The pending one is started only
        // if nothing is running by then.
        if (recountPending_ && !Working()) {
            Recount(false);
        }
    });
    const bool started = runner_->Start(
        [job = std::move(job), ended](TBackgroundRun::Worker& worker) -> TBackgroundRun::Shown {
            job(worker);
            return [ended] { (*ended)(); };
        },
        [this, ended](const std::exception_ptr& failure) {
            // The failure is announced before the finishing step, so listeners hear of it ahead of
            // the operation's own outcome.
            emit Failed(QString::fromStdString(TBackgroundRun::FailureText(failure)));
            (*ended)();
        });
    if (started) {
        emit Busy(work);
    }
    return started;
}

void Session::AddPaths(const QStringList& paths) {
    if (Working() || paths.isEmpty()) {
        return;
    }
    // The job gets copies of the listed and chosen names, so it never reads the file model while
    // that changes.
    const std::vector<std::string> listed = files_->List().Files();
    const std::vector<std::string> chosen = FileSystemNames(paths);
    const Counting rules{Rules(), options_.job, Utf8Rules()};
    Run(
        Work::Searching,
        [this, listed, chosen, rules](TBackgroundRun::Worker& worker) {
            AddPlan plan = PlanAdding(listed, chosen, [&worker] { return worker.GoOn(); });
            // These parts are copied, not moved, because the job still needs the rest of plan
            // below. Posting Busy from here marks the change from searching to counting within the
            // same run.
            worker.Post([this, skipped = plan.skipped, failures = plan.failures, passedOver = plan.passedOver,
                         stopped = plan.stopped] {
                notes_.adding.skipped = skipped;
                notes_.adding.failures = failures;
                notes_.adding.passedOver = passedOver;
                notes_.complete = !stopped;
                emit Busy(Work::Counting);
            });
            const auto handOver = [&](std::size_t first, std::vector<CountOutcome> outcomes) {
                std::vector<FileRow> rows;
                rows.reserve(outcomes.size());
                for (std::size_t i = 0; i < outcomes.size(); ++i) {
                    // Outcomes are numbered within their batch, the plan across all files: with
                    // first 20, outcome 3 belongs to plan.files[23].
                    rows.push_back(FileRow{plan.files[first + i], std::move(outcomes[i]), plan.shown[first + i]});
                }
                worker.Post([this, rows = std::move(rows)]() mutable { TakeAdded(std::move(rows)); });
            };
            CountInBatches(worker, plan.files, rules, WhenMissing::Fails, handOver);
            // Posted after all batches, so that reached has its final value when it is compared.
            // The outcome counts as complete only if neither the search nor the count stopped
            // early.
            worker.Post(
                [this, total = plan.files.size()] { notes_.complete = notes_.complete && notes_.reached == total; });
        },
        [this] {
            AddOutcome outcome = std::move(notes_.adding);
            outcome.added = notes_.reached;
            outcome.cancelled = !notes_.complete;
            emit Added(outcome);
        });
}

// Takes one batch into the list. A file that could not be counted is still listed, with its error
// in the row, and is also reported among the failures.
void Session::TakeAdded(std::vector<FileRow> rows) {
    for (const FileRow& row : rows) {
        if (row.counted.error) {
            notes_.adding.failures.push_back(FileError(*row.counted.error).WithPath(row.fileName));
        }
    }
    // The size has to be read before the rows are moved away in the next line.
    notes_.reached += rows.size();
    files_->Append(std::move(rows));
}

void Session::RemoveRows(std::span<const std::size_t> rows) {
    // Running work addresses rows by number, so removing some now would put later counts on the
    // wrong files.
    if (!Working()) {
        files_->RemoveRows(rows);
    }
}

void Session::RulesChanged() {
    ++rulesVersion_;
    if (Working()) {
        // Several changes during one piece of work set the same flag and so lead to a single
        // recount, started when Run wraps up.
        recountPending_ = true;
        return;
    }
    Recount(false);
}

// Counts all listed files again under the current rules. The names are copied, and a file's
// position among them serves as its row number, which holds because AddPaths and RemoveRows do
// nothing while work is running.
void Session::Recount(bool afterRun) {
    recountPending_ = false;
    const std::vector<std::string> files = files_->List().Files();
    const Counting rules{Rules(), options_.job, Utf8Rules()};
    Run(
        Work::Counting,
        [this, files, rules](TBackgroundRun::Worker& worker) {
            const auto handOver = [&](std::size_t first, std::vector<CountOutcome> outcomes) {
                worker.Post([this, first, outcomes = std::move(outcomes)] {
                    files_->SetCounted(first, outcomes);
                    // Batches follow each other without gaps, so the end of the latest one is the
                    // number of rows counted so far.
                    notes_.reached = first + outcomes.size();
                });
            };
            CountInBatches(worker, files, rules, WhenMissing::CountsZero, handOver);
            worker.Post([this, total = files.size()] { notes_.complete = notes_.reached == total; });
        },
        [this, afterRun] {
            // A count left from before would no longer agree with the rules.
            const std::size_t rows = files_->List().Size();
            // Rows the count did not reach are emptied: with 10 rows and a cancel after 6, rows 6
            // to 9 get blank outcomes.
            if (notes_.reached < rows) {
                files_->SetCounted(notes_.reached, std::vector<CountOutcome>(rows - notes_.reached));
            }
            // Has to come after the new counts, which would overwrite the marks, and before
            // Failures() is read below, so that the report includes them.
            if (afterRun) {
                MarkRunFailures();
            }
            runFailures_.clear();
            RecountOutcome outcome;
            outcome.cancelled = !notes_.complete;
            outcome.afterRun = afterRun;
            outcome.failures = files_->List().Failures();
            emit Recounted(outcome);
        });
}

void Session::MarkRunFailures() {
    if (runFailures_.empty()) {
        return;
    }
    std::unordered_map<std::string, const FileError*> failed;
    for (const FileError& failure : runFailures_) {
        // The map points into runFailures_, which must stay unchanged during the loops. If a path
        // failed more than once, emplace keeps the first failure.
        failed.emplace(failure.Path(), &failure);
    }
    const std::vector<FileRow>& rows = files_->List().Rows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto found = failed.find(rows[row].fileName);
        if (found != failed.end()) {
            // Starts from the row's current outcome so that its other details, such as the
            // encoding, survive. Only the count gives way to the error.
            CountOutcome outcome = rows[row].counted;
            outcome.count.reset();
            outcome.error = *found->second;
            files_->SetCounted(row, outcome);
        }
    }
}

Session::Start Session::Convert() {
    if (Working()) {
        return Start::Busy;
    }
    const bool toUtf8 = options_.job == SessionJob::ToUtf8;
    if (!toUtf8 && currentList_->List().Size() == 0) {
        return Start::NoEntries;
    }
    // A row that could not be counted cannot be converted either: it is
    // passed over, so one bad file stops nothing.
    std::vector<std::string> files;
    std::vector<FileError> passedOver;
    for (const FileRow& row : files_->List().Rows()) {
        if (!row.counted.error) {
            files.push_back(row.fileName);
        } else {
            // An empty name keeps the failed row's place, so files has one element per row. With 5
            // rows and one failed, the total reported is 5 and one is passed over.
            files.emplace_back();
            passedOver.push_back(FileError(*row.counted.error).WithPath(row.fileName));
        }
    }
    const MatchRules rules = Rules();
    const Utf8Job utf8 = Utf8Rules();
    auto undo = std::make_shared<UndoRecord>();
    // Undo can put these counts back without reading files, but only while the list and the rules
    // version still match this snapshot.
    beforeRun_ = BeforeRun{files_->List().Files(), {}, rulesVersion_};
    for (const FileRow& row : files_->List().Rows()) {
        beforeRun_.counts.push_back(row.counted);
    }
    Run(
        Work::Converting,
        [this, files, rules, utf8, toUtf8, undo](TBackgroundRun::Worker& worker) {
            ConvertControl control;
            // The job writes through a plain pointer. The shared pointer it captures keeps the
            // record alive until the finishing step hands it to lastRun_.
            control.undo = undo.get();
            control.keepGoing = true;
            std::stop_source cancel;
            control.stop = cancel.get_token();
            control.onProgress = [&worker, &cancel](std::size_t done, std::size_t total) {
                // The worker answers progress with a bool while the conversion listens to a stop
                // token, so a refusal is translated here.
                if (!worker.Step(done, total)) {
                    cancel.request_stop();
                }
            };
            std::vector<std::string> sends;
            ConvertSummary summary =
                toUtf8 ? ToUtf8Files(files, utf8, control, [&sends](const std::string& path) { sends.push_back(path); })
                       : ConvertFiles(files, rules, control);
            worker.Post([this, summary = std::move(summary), sends = std::move(sends)] {
                notes_.conversion = summary;
                notes_.sendsNonAscii = sends;
            });
        },
        [this, total = files.size(), undo, passedOver] {
            // Also done after a run that failed or was cancelled, so that the files already
            // recorded can be undone.
            lastRun_ = undo;
            ConversionOutcome outcome{notes_.conversion, total, passedOver.size(), passedOver, notes_.sendsNonAscii};
            // Kept in a member because the recount started below marks these rows only once it has
            // finished.
            runFailures_ = outcome.summary.failures;
            outcome.notConverted.insert(outcome.notConverted.end(), runFailures_.begin(), runFailures_.end());
            emit Converted(outcome);
            Recount(true);
        });
    return Start::Started;
}

void Session::Undo() {
    if (Working() || !UndoAvailable()) {
        return;
    }
    // The job holds its own share of the record, so it stays valid however lastRun_ changes
    // meanwhile.
    std::shared_ptr<UndoRecord> record = lastRun_;
    Run(
        Work::Undoing,
        [this, record](TBackgroundRun::Worker& worker) {
            UndoSummary summary = UndoRun(*record);
            worker.Post([this, summary = std::move(summary)] { notes_.undo = summary; });
        },
        [this] {
            UndoOutcome outcome{notes_.undo, notes_.undo.failures};
            emit Undone(outcome);
            // Every file back as it was, under the same rules: the counts
            // from before the run hold, and reading the files again would
            // set the access times undo has just put back.
            if (outcome.summary.leftAlone.empty() && outcome.notRestored.empty() &&
                beforeRun_.rulesVersion == rulesVersion_ && beforeRun_.files == files_->List().Files()) {
                files_->SetCounted(0, beforeRun_.counts);
                runFailures_.clear();
                RecountOutcome recounted;
                recounted.afterRun = true;
                recounted.failures = files_->List().Failures();
                emit Recounted(recounted);
                return;
            }
            Recount(true);
        });
}

}  // namespace veradiroz::ui
