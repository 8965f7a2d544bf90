/*
 * Keeps, for each rank, the highest generation and the fitness heard from its island, and
 * condenses them into one summary line on stderr. The note functions update the entries as
 * messages are taken; printProgressWhenDue then asks progressLineDue whether to print. Printing
 * stores the caller's time in the board, and the next decision measures its interval from there.
 */
#include "archipel/messaging/progress_board.h"

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>

ProgressBoard makeProgressBoard(int size, std::uint32_t generations) {
    const auto entries = static_cast<std::size_t>(size);
    ProgressBoard board;
    board.generations = generations;
    board.generation.assign(entries, 0);
    board.best.assign(entries, FLT_MAX);
    board.heard.assign(entries, false);
    board.finished.assign(entries, false);
    return board;
}

void noteProgress(ProgressBoard& board, int island, const IslandProgress& progress) {
    // Generations only rise, so a report with a lower count cannot move the island back.
    board.generation[island] = std::max(board.generation[island], progress.generation);
    // A NaN report changes nothing: std::min keeps its first argument when the comparison is
    // false.
    board.best[island] = std::min(board.best[island], progress.best);
    board.heard[island] = true;
}

void noteFinished(ProgressBoard& board, int island, float result) {
    // Assigned rather than minimised, so the result replaces the best even when it is larger.
    board.best[island] = result;
    board.heard[island] = true;
    board.finished[island] = true;
}

// Leaves heard alone: progressLine skips the island until noteProgress or noteFinished has marked
// it.
void noteGenerationsRun(ProgressBoard& board, int island, std::uint32_t generationsRun) {
    board.generation[island] = std::max(board.generation[island], generationsRun);
}

bool progressWanted(ProgressMode mode) {
    if (mode == ProgressMode::always) return true;
    // Descriptor 2 is stderr, where printProgressLine writes.
    return mode == ProgressMode::whenTerminal && isatty(2);
}

bool progressLineDue(const ProgressBoard& board, std::int64_t nowMilliseconds) {
    // A result that comes before any generation would give a line with no
    // range: the first line waits for a generation.
    const bool generationReported =
        std::any_of(board.generation.begin(), board.generation.end(),
                    [](std::uint32_t generation) { return generation > 0; });
    if (!generationReported) return false;
    return !board.printedAny ||
           nowMilliseconds - board.lastPrinted >= progressLineIntervalMilliseconds;
}

std::string progressLine(const ProgressBoard& board) {
    // A highest of 0 doubles as "no range". Generations 0, 40 and 25 give "generations 25 to 40".
    std::uint32_t lowest = UINT32_MAX, highest = 0;
    int bestIsland = 0;
    int finished = 0;
    const int size = static_cast<int>(board.heard.size());
    for (int island = 1; island < size; ++island) {
        if (board.finished[island]) ++finished;
        if (!board.heard[island]) continue;
        if (board.generation[island] > 0) {
            lowest = std::min(lowest, board.generation[island]);
            highest = std::max(highest, board.generation[island]);
        }
        // Strict comparison keeps the lower rank on a tie: 3.5, 2.0, 2.0 on islands 1 to 3 names
        // island 2.
        if (bestIsland == 0 || board.best[island] < board.best[bestIsland]) bestIsland = island;
    }
    char range[64] = "no generation reported yet";
    if (highest > 0) {
        std::snprintf(range, sizeof range, "generations %u to %u", lowest, highest);
    }
    // Large enough for FLT_MAX, which %f writes in 46 characters.
    char best[96] = "no best yet";
    if (bestIsland > 0) {
        std::snprintf(best, sizeof best, "best %f on island %d",
                      static_cast<double>(board.best[bestIsland]), bestIsland);
    }
    char line[256];
    std::snprintf(line, sizeof line, "archipel progress: %s of %u, %s, %d of %d islands finished",
                  range, board.generations, best, finished, size - 1);
    return line;
}

void printProgressLine(ProgressBoard& board, std::int64_t nowMilliseconds) {
    const std::string line = progressLine(board) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    board.lastPrinted = nowMilliseconds;
    board.printedAny = true;
}

void printProgressWhenDue(ProgressBoard& board, std::int64_t nowMilliseconds) {
    if (progressLineDue(board, nowMilliseconds)) printProgressLine(board, nowMilliseconds);
}
