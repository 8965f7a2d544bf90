/*
 * Packs an island's progress, history rows and final report into 32-bit words and rebuilds them on
 * the server. The words carry no field names or types, so each decoder must read in exactly the
 * order its encoder wrote, and a new field needs the same place in both. WordReader holds the
 * position while decoding and yields zeros or empty text once a message runs out, so a short
 * message gives a partly filled record instead of a read past its end.
 */
#include "archipel/messaging/island_report.h"

#include <bit>
#include <cstring>
#include <string>

#include "archipel/messaging/message_layer.h"

// Layouts, all in 32-bit words:
//   progress  generation, best
//   history   per row: generation, best, mean, emigrated, migrants taken
//   report    rank, seed (low, high), platform index, device index, final
//             fitness, generation of best, generations run, run time in ms
//             (low, high), stop reason, chromosomes sent, requests sent,
//             migrants received, migrants taken, history rows, progress
//             messages, gene count, the genes, then the platform's and the
//             device's names, each as its byte length and its bytes packed
//             four to a word
// Floats travel as their bits.
namespace {

static_assert(sizeof(Gene) == sizeof(std::uint32_t), "genes travel as one word each");

constexpr std::size_t wordsPerHistoryRow = 5;
// A real-valued strategy's row: best and mean as doubles, two words each.
constexpr std::size_t wordsPerExactHistoryRow = 7;

std::uint32_t floatWord(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

float wordFloat(std::uint32_t word) {
    return std::bit_cast<float>(word);
}

// Declared ahead because putDouble, defined next, already calls it.
void putWide(std::vector<std::uint32_t>& words, std::uint64_t value);

void putDouble(std::vector<std::uint32_t>& words, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putWide(words, bits);
}

void putWide(std::vector<std::uint32_t>& words, std::uint64_t value) {
    words.push_back(static_cast<std::uint32_t>(value));
    words.push_back(static_cast<std::uint32_t>(value >> 32));
}

void putText(std::vector<std::uint32_t>& words, const std::string& text) {
    words.push_back(static_cast<std::uint32_t>(text.size()));
    const std::size_t start = words.size();
    // Whole words with zero padding: a name of 5 bytes takes its length word and 2 more, and an
    // empty one the length word alone. WordReader::text rounds up in the same way to find the next
    // field.
    words.resize(start + (text.size() + 3) / 4, 0);
    std::memcpy(words.data() + start, text.data(), text.size());
}

// Reads words in order; past the end every word reads as 0.
struct WordReader {
    std::span<const std::uint32_t> words;
    std::size_t next = 0;

    std::uint32_t word() { return next < words.size() ? words[next++] : 0; }
    std::uint64_t wide() {
        // The low word is read in a statement of its own: C++ does not fix the order in which the
        // operands of | are evaluated, so two word() calls in one expression could swap the
        // halves.
        const std::uint64_t low = word();
        return low | (std::uint64_t{word()} << 32);
    }
    double real() {
        const std::uint64_t bits = wide();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string text() {
        const std::size_t length = word();
        const std::size_t count = (length + 3) / 4;
        // A length beyond the remaining words is not cut but ends the reading: moving next to the
        // end makes every later field 0 or empty, where reading on would take text bytes for
        // numbers.
        if (next + count > words.size()) {
            next = words.size();
            return {};
        }
        std::string out(length, '\0');
        std::memcpy(out.data(), words.data() + next, length);
        next += count;
        return out;
    }
};

}  // namespace

void sendProgress(const IslandProgress& progress, int server) {
    const std::uint32_t words[] = {progress.generation, floatWord(progress.best)};
    sendWords(words, 2, server, TAG_PROGRESS);
}

IslandProgress recvProgress(int island) {
    const std::vector<std::uint32_t> words = recvWords(island, TAG_PROGRESS);
    WordReader reader{words};
    IslandProgress progress;
    progress.generation = reader.word();
    progress.best = wordFloat(reader.word());
    return progress;
}

void sendHistoryBatch(std::span<const HistoryRow> rows, int server) {
    std::vector<std::uint32_t> words;
    words.reserve(rows.size() * wordsPerHistoryRow);
    for (const HistoryRow& row : rows) {
        // The row itself picks its layout, but the message does not say which was used. All rows
        // of a batch must therefore agree, and match the exact flag the receiver passes.
        if (row.exact) {
            words.push_back(row.generation);
            putDouble(words, row.best);
            putDouble(words, row.mean);
            words.insert(words.end(), {row.emigrated, row.migrantsTaken});
            continue;
        }
        // best and mean are held as doubles but sent here as floats, so digits beyond float
        // precision do not reach the server.
        words.insert(words.end(),
                     {row.generation, floatWord(static_cast<float>(row.best)),
                      floatWord(static_cast<float>(row.mean)), row.emigrated, row.migrantsTaken});
    }
    sendWords(words.data(), words.size(), server, TAG_HISTORY);
}

std::vector<HistoryRow> recvHistoryBatch(int island, bool exact) {
    const std::vector<std::uint32_t> words = recvWords(island, TAG_HISTORY);
    // The row count comes from the message length alone: 35 words are 7 rows in the short layout
    // but 5 in the exact one, so a wrong flag misreads the batch without an error. Division drops
    // an incomplete last row, and an empty batch gives no rows.
    std::vector<HistoryRow> rows(words.size() /
                                 (exact ? wordsPerExactHistoryRow : wordsPerHistoryRow));
    WordReader reader{words};
    for (HistoryRow& row : rows) {
        row.generation = reader.word();
        row.exact = exact;
        row.best = exact ? reader.real() : wordFloat(reader.word());
        row.mean = exact ? reader.real() : wordFloat(reader.word());
        row.emigrated = reader.word();
        row.migrantsTaken = reader.word();
    }
    return rows;
}

std::vector<std::uint32_t> encodeIslandRecord(const IslandRecord& r) {
    std::vector<std::uint32_t> words;
    words.push_back(static_cast<std::uint32_t>(r.rank));
    putWide(words, r.seed);
    words.insert(words.end(), {r.platformIndex, r.deviceIndex, floatWord(r.finalFitness),
                               r.generationOfBest, r.generationsRun});
    // A signed time goes through an unsigned 64-bit value and is cast back when decoded, which
    // keeps its value.
    putWide(words, static_cast<std::uint64_t>(r.runMilliseconds));
    words.insert(words.end(), {static_cast<std::uint32_t>(r.stoppedBy), r.chromosomesSent,
                               r.requestsSent, r.migrantsReceived, r.migrantsTaken, r.historyRows,
                               r.progressSent, static_cast<std::uint32_t>(r.bestGenes.size())});
    words.insert(words.end(), r.bestGenes.begin(), r.bestGenes.end());
    putText(words, r.platformName);
    putText(words, r.deviceName);
    putWide(words, r.evaluations);
    putText(words, r.hostName);
    // Last, and only for a real-valued strategy: a GA's report is what it
    // always was.
    if (r.exactValue) putDouble(words, *r.exactValue);
    return words;
}

IslandRecord decodeIslandRecord(std::span<const std::uint32_t> words) {
    WordReader in{words};
    IslandRecord r;
    r.rank = static_cast<int>(in.word());
    r.seed = in.wide();
    r.platformIndex = in.word();
    r.deviceIndex = in.word();
    r.finalFitness = wordFloat(in.word());
    r.generationOfBest = in.word();
    r.generationsRun = in.word();
    r.runMilliseconds = static_cast<std::int64_t>(in.wide());
    r.stoppedBy = static_cast<StopReason>(in.word());
    r.chromosomesSent = in.word();
    r.requestsSent = in.word();
    r.migrantsReceived = in.word();
    r.migrantsTaken = in.word();
    r.historyRows = in.word();
    r.progressSent = in.word();
    const std::uint32_t geneCount = in.word();
    // Bounded by the words present as well as by the count, so a count larger than the message
    // adds no run of zero genes. With a count of 8 and 3 words left, 3 genes are kept and the
    // names after them come out empty.
    for (std::uint32_t i = 0; i < geneCount && in.next < words.size(); ++i) {
        r.bestGenes.push_back(in.word());
    }
    r.platformName = in.text();
    r.deviceName = in.text();
    r.evaluations = in.wide();
    r.hostName = in.text();
    // After the host name a report without this value has no words left, and a truncated text has
    // already moved next to the end; in both cases exactValue stays unset rather than becoming 0.
    if (in.next + 2 <= words.size()) r.exactValue = in.real();
    return r;
}

void sendIslandReport(const IslandRecord& record, int server) {
    const std::vector<std::uint32_t> words = encodeIslandRecord(record);
    sendWords(words.data(), words.size(), server, TAG_REPORT);
}

IslandRecord recvIslandReport(int island) {
    return decodeIslandRecord(recvWords(island, TAG_REPORT));
}
