// The history file (--history) as the server writes it while the run goes:
// the header when the islands start, then each batch of rows as it arrives,
// so that the server keeps no more than a short stretch of rows, a reader
// sees the file grow, and a job killed part way leaves the rows it had.
// Rows are written whole, a stretch of them at a time, at least every
// historyWriteMilliseconds while rows arrive and at the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archipel/results/job_record.h"
#include "archipel/results/record_file.h"

// The longest that a row that has reached the server waits before it is
// written.
inline constexpr std::int64_t historyWriteMilliseconds = 2000;
// Rows are written once this much is waiting, whatever the time.
inline constexpr std::size_t historyWriteBytes = 64 * 1024;

inline constexpr const char* historyHeader =
    "island,generation,best,mean,emigrated,migrant_taken\n";

// Appends island's rows to out as lines of the history file. A value that is
// not a number is written nan, an infinite one inf or -inf.
void appendHistoryLines(std::string& out, int island, std::span<const HistoryRow> rows);

struct HistoryFile {
    std::string path;  // as the user gave it, for messages; "": no history file
    RecordStream stream;
    std::string waiting;  // whole lines not written yet
    std::int64_t lastWriteMilliseconds = 0;
    bool failed = false;             // a write failed and was reported; later rows are dropped
    std::uint64_t bytesWritten = 0;  // header and rows written so far, a resumed run's kept ones
    bool continuing = false;         // a resumed run: begun with keptText, not the header
    std::string keptText;            // the rows a resumed run keeps, until begun
};

// Opens the file at path for the run (see RecordStream::prepare). Returns ""
// or why it cannot be written.
std::string prepareHistoryFile(HistoryFile& history, const std::string& path);

// What a resumed job keeps of the history file that stands: the bytes the
// checkpoint's history covered, and of those each island's first rows, as
// many as it had sent when its state was taken (entry r: island r). Rows
// that reached the server after an island's state but were written before
// the checkpoint (messages of two tags may overtake each other) are dropped
// with the rows written after it; the resumed run writes them again.
struct HistoryContinuation {
    std::uint64_t keptBytes = 0;
    std::vector<std::uint32_t> rowsPerIsland;
};

// Keeps of text (a history file's lines) the header and, in their order,
// each island's first continuation.rowsPerIsland[island] rows.
std::string keptHistory(std::string_view text, const HistoryContinuation& continuation);

// For a job resumed from a checkpoint: opens the file at path like
// prepareHistoryFile, to be begun with what it keeps (keptHistory of the
// first keptBytes of the file that stands there now). A device or FIFO keeps
// what it was given and is only written on. Returns "" or why not.
std::string prepareHistoryContinuation(HistoryFile& history, const std::string& path,
                                       const HistoryContinuation& continuation);

// Writes the header (a continuation: the kept rows) and puts the file under
// its name, at nowMilliseconds.
void beginHistoryFile(HistoryFile& history, std::int64_t nowMilliseconds);

// Adds island's rows, writing what waits when it is due.
void addHistoryRows(HistoryFile& history, int island, std::span<const HistoryRow> rows,
                    std::int64_t nowMilliseconds);

// Writes what waits when historyWriteMilliseconds have passed since the
// last write.
void writeHistoryWhenDue(HistoryFile& history, std::int64_t nowMilliseconds);

// Writes what waits now, so that bytesWritten covers every row taken.
void writeHistoryNow(HistoryFile& history, std::int64_t nowMilliseconds);

// Writes what waits and ends the file. A failure, here or earlier, is
// reported once on standard error, naming the file; returns false then.
// Without a history file, returns true.
bool endHistoryFile(HistoryFile& history);
