// The history file as the server writes it during a run: its lines, the
// stretch of rows it keeps before writing them (by time and by size, whole
// lines only), and a failure reported once.
#include "archipel/results/history_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/results/record_files.h"

namespace {

TEST(HistoryLines, OneLinePerRowWithNonFiniteValuesToldApart) {
    const struct {
        HistoryRow row;
        std::string line;
    } cases[] = {
        {{1, 9.5f, 20.25f, 1, 0}, "3,1,9.5,20.25,1,0\n"},
        {{4294967295u, 0.1f, 1e-30f, 4294967295u, 1},
         "3,4294967295,0.100000001,1e-30,4294967295,1\n"},
        {{2, NAN, std::copysign(NAN, -1.0f), 0, 0}, "3,2,nan,nan,0,0\n"},
        {{3, INFINITY, -INFINITY, 0, 0}, "3,3,inf,-inf,0,0\n"},
    };
    for (const auto& c : cases) {
        std::string out = "before\n";
        appendHistoryLines(out, 3, std::span(&c.row, 1));
        EXPECT_EQ(out, "before\n" + c.line);
    }
}

std::vector<HistoryRow> rowsOf(std::size_t count) {
    std::vector<HistoryRow> rows(count);
    for (std::size_t i = 0; i < count; ++i)
        rows[i] = {static_cast<std::uint32_t>(i + 1), 2.5f, 3.5f, 0, 0};
    return rows;
}

struct OpenHistory : ::testing::Test {
    TempFolder folder;
    std::string path = folder.file("history.csv");
    HistoryFile history;
    void SetUp() override {
        ASSERT_EQ(prepareHistoryFile(history, path), "");
        beginHistoryFile(history, 1000);
    }
};

TEST_F(OpenHistory, RowsWaitUntilTheirTimeComes) {
    EXPECT_EQ(contentOf(path), historyHeader);
    const auto rows = rowsOf(2);
    addHistoryRows(history, 1, rows, 1100);
    writeHistoryWhenDue(history, 1000 + historyWriteMilliseconds - 1);
    EXPECT_EQ(contentOf(path), historyHeader);
    writeHistoryWhenDue(history, 1000 + historyWriteMilliseconds);
    std::string expected = historyHeader;
    appendHistoryLines(expected, 1, rows);
    EXPECT_EQ(contentOf(path), expected);
    addHistoryRows(history, 2, rows, 1000 + historyWriteMilliseconds + 1);
    EXPECT_EQ(contentOf(path), expected);
    EXPECT_TRUE(endHistoryFile(history));
    appendHistoryLines(expected, 2, rows);
    EXPECT_EQ(contentOf(path), expected);
}

// However soon after the last write, a long stretch is written at once, and
// in whole lines.
TEST_F(OpenHistory, ALongStretchIsWrittenAtOnceInWholeLines) {
    std::string one;
    appendHistoryLines(one, 1, rowsOf(1));
    const std::size_t rowsToFill = historyWriteBytes / one.size() + 1;
    addHistoryRows(history, 1, rowsOf(rowsToFill), 1001);
    const std::string text = contentOf(path);
    EXPECT_GE(text.size(), historyWriteBytes);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(endHistoryFile(history));
}

TEST(HistoryFile, AFailureIsReportedOnceAndMakesTheEndFalse) {
    TempFolder folder;
    const std::string full = privateDevice(folder.path.string(), fullDevice);
    HistoryFile history;
    ASSERT_EQ(prepareHistoryFile(history, full), "");
    testing::internal::CaptureStderr();
    beginHistoryFile(history, 0);
    addHistoryRows(history, 1, rowsOf(5000), 1);
    writeHistoryWhenDue(history, 10 * historyWriteMilliseconds);
    EXPECT_FALSE(endHistoryFile(history));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "archipel: --history '" + full + "': writing failed: No space left on device\n");
}

TEST(HistoryFile, WithoutAFileNothingIsWrittenAndTheEndIsFine) {
    HistoryFile history;
    beginHistoryFile(history, 0);
    addHistoryRows(history, 1, rowsOf(3), 1);
    EXPECT_TRUE(history.waiting.empty());
    EXPECT_TRUE(endHistoryFile(history));
}

}  // namespace

namespace {

// A resumed job keeps the rows its checkpoint covers, drops the ones written
// after it, and goes on from there; a file that lost some of those rows is
// refused before anything is replaced.
TEST(HistoryContinuation, KeepsTheCoveredRowsAndGoesOn) {
    TempFolder folder;
    const std::string path = folder.file("history.csv");
    std::string covered = historyHeader;
    appendHistoryLines(covered, 1, rowsOf(3));
    const std::string later = "1,4,2.5,3.5,0,0\n";
    std::ofstream(path, std::ios::binary) << covered + later;
    HistoryFile history;
    ASSERT_EQ(prepareHistoryContinuation(history, path, {covered.size(), {0, 3}}), "");
    EXPECT_EQ(contentOf(path), covered + later);  // untouched until the run begins
    beginHistoryFile(history, 0);
    const std::vector<HistoryRow> next = {{4, 1.5f, 2.5f, 1, 1}};
    addHistoryRows(history, 1, next, 0);
    writeHistoryNow(history, 0);
    std::string expected = covered;
    appendHistoryLines(expected, 1, next);
    EXPECT_EQ(contentOf(path), expected);
    EXPECT_EQ(history.bytesWritten, expected.size());
    EXPECT_TRUE(endHistoryFile(history));

    HistoryFile shorter;
    const std::string error =
        prepareHistoryContinuation(shorter, path, {expected.size() + 1, {0, 4}});
    EXPECT_NE(error.find("does not hold the"), std::string::npos) << error;
    EXPECT_EQ(contentOf(path), expected);
}

// Rows an island sent after its state was taken may have reached the file
// before the checkpoint: each island keeps only the rows its state counts.
TEST(HistoryContinuation, EachIslandKeepsTheRowsItsStateCounts) {
    const std::string text = std::string(historyHeader) +
                             "1,1,9,9,0,0\n2,1,8,8,0,0\n1,2,7,7,0,0\n12,1,6,6,0,0\n"
                             "2,2,5,5,0,0\n1,3,4,4,0,0\n3,1,3,3,0,0\n1,4,2,2";
    const HistoryContinuation continuation{text.size(), {0, 2, 1, 0}};
    EXPECT_EQ(keptHistory(text, continuation),
              std::string(historyHeader) + "1,1,9,9,0,0\n2,1,8,8,0,0\n1,2,7,7,0,0\n");
}

}  // namespace
