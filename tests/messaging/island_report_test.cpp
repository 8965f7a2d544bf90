// What islands report to the server: a report's words decode to the record
// they were made of, and the server's progress line names the range, the best
// island and the finished ones.
#include "archipel/messaging/island_report.h"

#include <gtest/gtest.h>

#include <cmath>

#include "archipel/messaging/progress_board.h"

namespace {

// The fields are compared one by one, so a field added to the record is covered only once it is
// both set and checked here. The counts further down run from 1 to 6, so two of them swapped on
// the way would show.
TEST(IslandReport, WordsDecodeToTheRecord) {
    IslandRecord r;
    r.rank = 7;
    // All 64 bits matter and the halves differ, so a lost half or halves put back in the wrong
    // order would fail.
    r.seed = 0xfedcba9876543210ull;
    r.platformIndex = 2;
    r.deviceIndex = 1;
    r.platformName = "Portable Computing Language";
    r.deviceName = "cpu";  // shorter than a word's multiple
    r.finalFitness = -0.0f;
    r.bestGenes = {0, 15, 65535, 3};
    r.generationOfBest = 11;
    // Above 2147483647, so it survives only as an unsigned word. The milliseconds on the next line
    // pass 4294967296 and need two words: the low one alone would read 705032704.
    r.generationsRun = 4000000000u;
    r.runMilliseconds = 5000000000ll;
    r.stoppedBy = StopReason::timeLimit;
    r.chromosomesSent = 1;
    r.requestsSent = 2;
    r.migrantsReceived = 3;
    r.migrantsTaken = 4;
    r.historyRows = 5;
    r.progressSent = 6;
    r.evaluations = 0x123456789abull;
    r.hostName = "node-17.cluster";
    const IslandRecord d = decodeIslandRecord(encodeIslandRecord(r));
    EXPECT_EQ(d.rank, r.rank);
    EXPECT_EQ(d.seed, r.seed);
    EXPECT_EQ(d.platformIndex, r.platformIndex);
    EXPECT_EQ(d.deviceIndex, r.deviceIndex);
    EXPECT_EQ(d.platformName, r.platformName);
    EXPECT_EQ(d.deviceName, r.deviceName);
    // -0.0f == 0.0f holds, so comparing values would miss a lost sign; the sign bit shows that the
    // float's bits came through.
    EXPECT_TRUE(std::signbit(d.finalFitness));
    EXPECT_EQ(d.bestGenes, r.bestGenes);
    EXPECT_EQ(d.generationOfBest, r.generationOfBest);
    EXPECT_EQ(d.generationsRun, r.generationsRun);
    EXPECT_EQ(d.runMilliseconds, r.runMilliseconds);
    EXPECT_EQ(d.stoppedBy, r.stoppedBy);
    EXPECT_EQ(d.chromosomesSent, r.chromosomesSent);
    EXPECT_EQ(d.requestsSent, r.requestsSent);
    EXPECT_EQ(d.migrantsReceived, r.migrantsReceived);
    EXPECT_EQ(d.migrantsTaken, r.migrantsTaken);
    EXPECT_EQ(d.historyRows, r.historyRows);
    EXPECT_EQ(d.progressSent, r.progressSent);
    EXPECT_EQ(d.evaluations, r.evaluations);
    EXPECT_EQ(d.hostName, r.hostName);
}

TEST(IslandReport, AReportCutShortDecodesWithoutReadingPastIt) {
    IslandRecord r;
    r.bestGenes.assign(10, 9);
    r.deviceName = "device";
    r.hostName = "node";
    // The cut below depends on these lengths: "device" takes two words at four bytes each and
    // "node" one, so 1 + 2 + 2 + 1 + 1 = 7. Another name length, or a field encoded after the host
    // name, moves the cut.
    std::vector<std::uint32_t> words = encodeIslandRecord(r);
    // The device name (a length and two words), the evaluations (two words)
    // and the host name (a length and one word) cut off.
    words.resize(words.size() - 7);
    const IslandRecord d = decodeIslandRecord(words);
    EXPECT_EQ(d.bestGenes, r.bestGenes);
    EXPECT_EQ(d.deviceName, "");
    EXPECT_EQ(d.evaluations, 0u);
    EXPECT_EQ(d.hostName, "");
}

TEST(ProgressBoard, LineNamesRangeBestIslandAndFinishedIslands) {
    struct Case {
        const char* name;
        void (*fill)(ProgressBoard&);
        std::string line;
    };
    const Case cases[] = {
        {"nothing heard", [](ProgressBoard&) {},
         "archipel progress: no generation reported yet of 1000, no best yet, 0 of 3 islands "
         "finished"},
        {"two heard, lowest rank wins a tie",
         [](ProgressBoard& b) {
             // Rank 3 reports first and still loses the tie at 5.5, so rank decides and not
             // arrival. Island 1, not heard yet, has no part in the range.
             noteProgress(b, 3, {120, 5.5f});
             noteProgress(b, 2, {135, 5.5f});
         },
         "archipel progress: generations 120 to 135 of 1000, best 5.500000 on island 2, 0 of 3 "
         "islands finished"},
        {"a result is a best and counts as finished",
         [](ProgressBoard& b) {
             // Lower fitness is better, so 2.25 beats 9.0. A result carries no generation, which
             // leaves the range at island 1's 40.
             noteProgress(b, 1, {40, 9.0f});
             noteFinished(b, 3, 2.25f);
         },
         "archipel progress: generations 40 to 40 of 1000, best 2.250000 on island 3, 1 of 3 "
         "islands finished"},
        {"a late message never moves an island back",
         [](ProgressBoard& b) {
             noteProgress(b, 1, {50, 3.0f});
             noteProgress(b, 1, {45, 4.0f});
         },
         "archipel progress: generations 50 to 50 of 1000, best 3.000000 on island 1, 0 of 3 "
         "islands finished"},
        {"the generations run end the range, past the last progress heard",
         [](ProgressBoard& b) {
             noteProgress(b, 1, {600, 3.0f});
             for (int island = 1; island <= 3; ++island) {
                 // Results are 3, 4 and 5 for islands 1 to 3, so island 1 stays best.
                 noteFinished(b, island, 2.0f + static_cast<float>(island));
                 noteGenerationsRun(b, island, 1000);
             }
         },
         "archipel progress: generations 1000 to 1000 of 1000, best 3.000000 on island 1, 3 of 3 "
         "islands finished"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 4 counts the server too, hence "of 3 islands" in the lines.
        ProgressBoard board = makeProgressBoard(4, 1000);
        c.fill(board);
        EXPECT_EQ(progressLine(board), c.line);
    }
}

TEST(ProgressBoard, ALineIsDueOnceAGenerationIsReportedAndThenOncePerInterval) {
    ProgressBoard board = makeProgressBoard(3, 10);
    EXPECT_FALSE(progressLineDue(board, 5000));
    // A result alone, from an island faster than its first progress, has no
    // generation to show.
    noteFinished(board, 2, 4.0f);
    EXPECT_FALSE(progressLineDue(board, 5000));
    noteProgress(board, 1, {1, 1.0f});
    // Asking does not count as printing: the call below at the same 5000 still prints.
    EXPECT_TRUE(progressLineDue(board, 5000));
    testing::internal::CaptureStderr();
    printProgressWhenDue(board, 5000);
    // One millisecond short of the interval, so this call must add nothing to the capture; the
    // interval's exact end, checked last, is already due.
    printProgressWhenDue(board, 5000 + progressLineIntervalMilliseconds - 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, progressLine(board) + "\n");
    EXPECT_TRUE(progressLineDue(board, 5000 + progressLineIntervalMilliseconds));
}

}  // namespace
