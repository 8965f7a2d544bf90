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
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    out += text;
}

void appendNumber(std::string& out, std::uint64_t value) {
    out += std::to_string(value);
}

void fail(HistoryFile& history, const std::string& error) {
    history.failed = true;
    history.waiting.clear();
    history.waiting.shrink_to_fit();
    reportRecordWriteFailure("--history", history.path, error);
}

void writeWaiting(HistoryFile& history, std::int64_t nowMilliseconds) {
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

void appendHistoryLines(std::string& out, int island, std::span<const HistoryRow> rows) {
    for (const HistoryRow& row : rows) {
        appendNumber(out, static_cast<std::uint64_t>(island));
        out += ',';
        appendNumber(out, row.generation);
        out += ',';
        appendExactFloat(out, row.best);
        out += ',';
        appendExactFloat(out, row.mean);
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

std::string prepareHistoryContinuation(HistoryFile& history, const std::string& path,
                                       std::uint64_t keptBytes) {
    history.path = path;
    history.continuing = true;
    history.bytesWritten = keptBytes;
    if (findRecordTarget(path).way == RecordWay::replace) {
        std::ifstream file(path, std::ios::binary);
        std::vector<char> kept(keptBytes);
        if (!file.read(kept.data(), static_cast<std::streamsize>(keptBytes))) {
            return "it does not hold the " + std::to_string(keptBytes) +
                   " bytes that the checkpoint covers (the history of the job that wrote the "
                   "checkpoint is needed)";
        }
        history.keptText.assign(kept.begin(), kept.end());
    }
    return history.stream.prepare(path);
}

void beginHistoryFile(HistoryFile& history, std::int64_t nowMilliseconds) {
    if (!wanted(history)) return;
    history.lastWriteMilliseconds = nowMilliseconds;
    std::string error;
    if (history.continuing) {
        error = history.stream.begin(history.keptText);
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
    if (history.waiting.size() >= historyWriteBytes) writeWaiting(history, nowMilliseconds);
}

void writeHistoryWhenDue(HistoryFile& history, std::int64_t nowMilliseconds) {
    if (!wanted(history)) return;
    if (nowMilliseconds - history.lastWriteMilliseconds >= historyWriteMilliseconds) {
        writeWaiting(history, nowMilliseconds);
    }
}

bool endHistoryFile(HistoryFile& history) {
    if (history.path.empty()) return true;
    if (history.failed) return false;
    writeWaiting(history, history.lastWriteMilliseconds);
    if (history.failed) return false;
    const std::string error = history.stream.end();
    if (!error.empty()) fail(history, error);
    return !history.failed;
}
