// What the server knows of the islands' progress while they run, and the
// line it prints about it on standard error (--progress).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/messaging/island_report.h"

// The server prints at most one line per this interval.
inline constexpr std::int64_t progressLineIntervalMilliseconds = 1000;

// Plain data indexed by rank; entry 0 is the server's and never used.
struct ProgressBoard {
    std::uint32_t generations = 0;          // each island's generations to run
    std::vector<std::uint32_t> generation;  // the last generation island r reported
    std::vector<float> best;                // island r's best so far; FLT_MAX until heard
    std::vector<bool> heard;                // island r has reported progress or its result
    std::vector<bool> finished;             // island r's result is in
    std::int64_t lastPrinted = 0;           // monotonic ms of the last line
    bool printedAny = false;
};

ProgressBoard makeProgressBoard(int size, std::uint32_t generations);

void noteProgress(ProgressBoard& board, int island, const IslandProgress& progress);

// The island's result: its best for good.
void noteFinished(ProgressBoard& board, int island, float result);

// The generations the island ran, from its report: the last line's range
// holds every island's end, whether or not its last progress came in.
void noteGenerationsRun(ProgressBoard& board, int island, std::uint32_t generationsRun);

// Whether the server prints in this mode: always, or when its standard error
// is a terminal. (Standard output tells nothing: Open MPI hands its
// processes a terminal for it even when the job's output goes to a file.)
bool progressWanted(ProgressMode mode);

// Whether a line is due at nowMilliseconds: some island has reported a
// generation, and the interval has passed since the last line.
bool progressLineDue(const ProgressBoard& board, std::int64_t nowMilliseconds);

// "archipel progress: generations 120 to 135 of 1000, best 23.241182 on
// island 3, 1 of 4 islands finished" (without a line end); the range covers
// the generations the islands reported, the best is the smallest of the
// islands heard from, the lowest rank among equals.
std::string progressLine(const ProgressBoard& board);

// Prints the line on standard error, and notes when.
void printProgressLine(ProgressBoard& board, std::int64_t nowMilliseconds);

// Prints the line when due.
void printProgressWhenDue(ProgressBoard& board, std::int64_t nowMilliseconds);
