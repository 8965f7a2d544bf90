/*
 * Turns batches of history rows into comma-separated lines and writes them to a RecordStream a
 * stretch at a time. A run calls prepareHistoryFile or prepareHistoryContinuation first, then
 * beginHistoryFile, then addHistoryRows and writeHistoryWhenDue as it goes, and endHistoryFile
 * last. Between writes the lines gather in waiting. The caller passes the time in; no clock is
 * read here. The first failed write sets failed, which turns later calls into no-ops, so a failure
 * is reported once.
 */
#include "archipel/results/history_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// Nine significant digits give back the same float when read again. The C
// library writes a NaN with its sign bit as -nan; a NaN has no sign to tell.
void appendExactFloat(std::string& out, float value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    char text[32];
    // 0.1f comes out as 0.100000001. The longest text has a sign, nine digits, a point and a
    // four-character exponent, 15 characters, so it fits.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    out += text;
}

// Seventeen significant digits give back the same double.
void appendExactDouble(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    out += text;
}

// A GA value is a float carried in a double. Cast back, 0.1f is written 0.100000001; as a double
// it would be 0.10000000149011612, digits that the float never had.
void appendValue(std::string& out, double value, bool exact) {
    if (exact) {
        appendExactDouble(out, value);
    } else {
        appendExactFloat(out, static_cast<float>(value));
    }
}

void appendNumber(std::string& out, std::uint64_t value) {
    out += std::to_string(value);
}

// Setting failed makes wanted() false, so the rows waiting now could not be written later and are
// dropped.
void fail(HistoryFile& history, const std::string& error) {
    history.failed = true;
    history.waiting.clear();
    history.waiting.shrink_to_fit();
    reportRecordWriteFailure("--history", history.path, error);
}

void writeWaiting(HistoryFile& history, std::int64_t nowMilliseconds) {
    // Stamped even when nothing waits. A row that arrives later is then due within one interval of
    // its arrival.
    history.lastWriteMilliseconds = nowMilliseconds;
    if (history.failed || history.waiting.empty()) return;
    const std::string error = history.stream.append(history.waiting);
    history.bytesWritten += history.waiting.size();
    history.waiting.clear();
    if (!error.empty()) fail(history, error);
}

bool wanted(const HistoryFile& history) {
    return !history.path.empty() && !history.failed;
}

}  // namespace

// The columns follow historyHeader, and the island must stay first because keptHistory reads it
// from there. Island 2 at generation 50 with best 1.5, mean 2.25, 4 sent and 1 taken gives
// "2,50,1.5,2.25,4,1".
void appendHistoryLines(std::string& out, int island, std::span<const HistoryRow> rows) {
    for (const HistoryRow& row : rows) {
        appendNumber(out, static_cast<std::uint64_t>(island));
        out += ',';
        appendNumber(out, row.generation);
        out += ',';
        appendValue(out, row.best, row.exact);
        out += ',';
        appendValue(out, row.mean, row.exact);
        out += ',';
        appendNumber(out, row.emigrated);
        out += ',';
        appendNumber(out, row.migrantsTaken);
        out += '\n';
    }
}

std::string prepareHistoryFile(HistoryFile& history, const std::string& path) {
    history.path = path;
    return history.stream.prepare(path);
}

// Counts the rows kept of each island while going through the lines once. With rowsPerIsland {0,
// 2, 1} and rows of islands 1, 2, 1, 2, 1, the first three stay and the last two go.
std::string keptHistory(std::string_view text, const HistoryContinuation& continuation) {
    std::vector<std::uint32_t> kept(continuation.rowsPerIsland.size(), 0);
    std::string out;
    std::size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) break;  // never half a row
        const std::string_view line = text.substr(start, end + 1 - start);
        start = end + 1;
        if (header) {
            out += line;
            header = false;
            continue;
        }
        std::size_t island = 0;
        for (const char c : line.substr(0, line.find(','))) {
            island = island * 10 + static_cast<std::size_t>(c - '0');
        }
        // The range test comes first: a row of an island without an entry is dropped, not looked
        // up.
        if (island < kept.size() && kept[island] < continuation.rowsPerIsland[island]) {
            ++kept[island];
            out += line;
        }
    }
    return out;
}

std::string prepareHistoryContinuation(HistoryFile& history, const std::string& path,
                                       const HistoryContinuation& continuation) {
    history.path = path;
    history.continuing = true;
    // The standing file has to be read now, since beginHistoryFile renames the new one over it. A
    // device or FIFO has nothing to read back, so keptText stays empty.
    if (findRecordTarget(path).way == RecordWay::replace) {
        std::ifstream file(path, std::ios::binary);
        std::vector<char> covered(continuation.keptBytes);
        // A file that is absent or shorter than keptBytes fails here; what stands after keptBytes
        // is not read.
        if (!file.read(covered.data(), static_cast<std::streamsize>(covered.size()))) {
            return "it does not hold the " + std::to_string(continuation.keptBytes) +
                   " bytes that the checkpoint covers (the history of the job that wrote the "
                   "checkpoint is needed)";
        }
        history.keptText =
            keptHistory(std::string_view(covered.data(), covered.size()), continuation);
    }
    history.bytesWritten = history.keptText.size();
    return history.stream.prepare(path);
}

void beginHistoryFile(HistoryFile& history, std::int64_t nowMilliseconds) {
    if (!wanted(history)) return;
    history.lastWriteMilliseconds = nowMilliseconds;
    std::string error;
    if (history.continuing) {
        error = history.stream.begin(history.keptText);
        // The swap frees the text's memory, which clear() would keep for the rest of the run.
        std::string().swap(history.keptText);
    } else {
        error = history.stream.begin(historyHeader);
        history.bytesWritten = std::string_view(historyHeader).size();
    }
    if (!error.empty()) fail(history, error);
}

void writeHistoryNow(HistoryFile& history, std::int64_t nowMilliseconds) {
    if (!wanted(history)) return;
    writeWaiting(history, nowMilliseconds);
}

void addHistoryRows(HistoryFile& history, int island, std::span<const HistoryRow> rows,
                    std::int64_t nowMilliseconds) {
    if (!wanted(history)) return;
    appendHistoryLines(history.waiting, island, rows);
    // A batch is not split, so waiting may pass the limit by part of a batch before it is written.
    if (history.waiting.size() >= historyWriteBytes) writeWaiting(history, nowMilliseconds);
}

void writeHistoryWhenDue(HistoryFile& history, std::int64_t nowMilliseconds) {
    if (!wanted(history)) return;
    // With the last write at 5000, a call at 6999 leaves the rows waiting and one at 7000 writes
    // them.
    if (nowMilliseconds - history.lastWriteMilliseconds >= historyWriteMilliseconds) {
        writeWaiting(history, nowMilliseconds);
    }
}

bool endHistoryFile(HistoryFile& history) {
    if (history.path.empty()) return true;
    if (history.failed) return false;
    writeWaiting(history, history.lastWriteMilliseconds);
    // writeWaiting has reported this failure already; going on to end() could report a second one.
    if (history.failed) return false;
    const std::string error = history.stream.end();
    if (!error.empty()) fail(history, error);
    return !history.failed;
}
