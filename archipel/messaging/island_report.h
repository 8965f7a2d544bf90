// What islands tell the server about their runs when the run keeps records
// of itself (islandsReport): progress while they run, their history in
// batches, and one report of the whole run at the end. Records travel as
// 32-bit words over the message layer (tags in message_layer.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archipel/results/job_record.h"

// An island sends its progress at most this often, so the server's once-a-
// second line is never much older than the islands.
inline constexpr std::int64_t progressIntervalMilliseconds = 500;

// An island sends its history rows in batches of this many (the last batch
// may be shorter), not one message per generation.
inline constexpr std::size_t historyBatchRows = 64;

struct IslandProgress {
    std::uint32_t generation = 0;  // generations completed
    float best = 0.0f;
};

void sendProgress(const IslandProgress& progress, int server);
// Blocks until the message is there.
IslandProgress recvProgress(int island);

void sendHistoryBatch(std::span<const HistoryRow> rows, int server);
// Blocks until a batch is there. exact: the rows of a real-valued strategy,
// whose values travel as doubles (HistoryRow::exact).
std::vector<HistoryRow> recvHistoryBatch(int island, bool exact);

void sendIslandReport(const IslandRecord& record, int server);
// Blocks until the report is there.
IslandRecord recvIslandReport(int island);

// The words of a report and back; a report cut short decodes what it holds.
std::vector<std::uint32_t> encodeIslandRecord(const IslandRecord& record);
IslandRecord decodeIslandRecord(std::span<const std::uint32_t> words);
