// The migration server's polling loop in a real MPI job of four ranks: rank 0
// runs runServer, ranks 1 to 3 play islands that script their messages.
//
// The islands order their steps against the server in two ways. A message
// sent with MPI_Ssend returns only once the server has taken it, and the
// server has finished with a message before it takes the next one. And a
// message that an island sends before its ready message is pending at the
// server when the handshake ends, since MPI hands one sender's messages to a
// receiver in the order they were sent. Islands coordinate among themselves
// with barriers on a communicator of their own, which the server never sees.
// The server's sends are read from the send log.
#include "archipel/messaging/migration_server.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/messaging/message_layer.h"
#include "tests/messaging/send_log.h"

namespace {

using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::vector<std::uint32_t>>;
using Sends = std::vector<SentMessage>;

constexpr int server = 0;
constexpr auto patience = std::chrono::seconds(20);  // longest wait for a message that must come

const GaParameters params = makeGaParameters();

std::vector<std::uint32_t> uniformRow(std::uint32_t gene) {
    return std::vector<std::uint32_t>(params.dimension, gene);
}

float fitnessOf(const std::vector<std::uint32_t>& row) {
    std::vector<float> decoded(params.dimension);
    decodeGenes(row.data(), decoded.data(), params.dimension, params.min, params.max,
                params.max_int_value);
    return rastriginFitness(decoded.data(), params.dimension);
}

// What the server printed and sent.
struct ServerRun {
    std::string output;
    Sends sent;
};

ServerRun runServerOf(int size) {
    std::vector<float> scratchRow(params.dimension);
    sendLog().clear();
    testing::internal::CaptureStdout();
    HistoryFile noHistory;
    runServer(size, params, scratchRow.data(), noHistory);
    ServerRun run;
    run.output = testing::internal::GetCapturedStdout();
    run.sent = sendLog();
    return run;
}

Sends sendsTo(const Sends& sent, int dest) {
    Sends to;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(to),
                 [dest](const SentMessage& m) { return m.dest == dest; });
    return to;
}

bool messageWithin(int source, int tag, Clock::duration wait) {
    const auto deadline = Clock::now() + wait;
    while (!hasMessage(source, tag)) {
        if (Clock::now() > deadline) return false;
    }
    return true;
}

void sendReady(int rank) {
    sendValue(server, TAG_START, static_cast<float>(rank));
}

// Islands of archipel leave the start message pending; these take it, so that
// the next test begins with none.
void awaitStart() {
    if (messageWithin(server, TAG_START, patience)) {
        (void)recvValue(server, TAG_START);
    } else {
        ADD_FAILURE() << "no start message";
    }
}

void sendTaken(int tag, float value) {
    MPI_Ssend(&value, 1, MPI_FLOAT, server, tag, MPI_COMM_WORLD);
}

void sendChromosomeTaken(std::vector<std::uint32_t> row) {
    MPI_Ssend(row.data(), static_cast<int>(row.size()), MPI_UNSIGNED, server, TAG_GENES,
              MPI_COMM_WORLD);
}

Rows takeMigrants(int rank, int count, Clock::duration wait = patience) {
    Rows rows;
    for (int k = 0; k < count && messageWithin(server, TAG_GENES + rank, wait); ++k) {
        rows.push_back(std::vector<std::uint32_t>(params.dimension));
        recvGenes(rows.back().data(), params.dimension, server, TAG_GENES + rank);
    }
    return rows;
}

class MigrationServer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_dup(MPI_COMM_WORLD, &coordination);
        MPI_Comm_split(coordination, rank == server ? MPI_UNDEFINED : 1, rank, &islands);
    }
    static void TearDownTestSuite() {
        if (islands != MPI_COMM_NULL) MPI_Comm_free(&islands);
        MPI_Comm_free(&coordination);
    }
    // Every test ends with no send outstanding and no migrant left over, on
    // every rank together.
    void TearDown() override {
        EXPECT_EQ(flushSendsWithin(patience), 0u);
        MPI_Barrier(coordination);
        if (rank != server) {
            EXPECT_EQ(takeMigrants(rank, 100, std::chrono::milliseconds(0)), Rows{})
                << "island " << rank << " got migrants it did not expect";
        }
        MPI_Barrier(coordination);
    }
    static void islandBarrier() { MPI_Barrier(islands); }

    static inline int rank = 0;
    static inline MPI_Comm coordination = MPI_COMM_NULL;
    static inline MPI_Comm islands = MPI_COMM_NULL;
};

// Islands 1 and 2 are ready at once and must not be started while island 3
// holds back its ready message.
TEST_F(MigrationServer, StartsTheIslandsOnlyWhenAllAreReadyInRankOrder) {
    if (rank == server) {
        const ServerRun run = runServerOf(4);
        EXPECT_EQ(run.sent, (Sends{{1, TAG_START}, {2, TAG_START}, {3, TAG_START}}));
        EXPECT_EQ(run.output, "Running server\n1.000000 2.000000 3.000000 \n");
        return;
    }
    if (rank != 3) {
        sendReady(rank);
        EXPECT_FALSE(messageWithin(server, TAG_START, std::chrono::milliseconds(300)))
            << "island " << rank << " was started before island 3 was ready";
        islandBarrier();
    } else {
        islandBarrier();
        sendReady(rank);
    }
    awaitStart();
    sendValue(server, TAG_RESULT, static_cast<float>(rank));
}

// Islands 1, 2 and 3 hold chromosomes of middle, best and worst fitness, as
// the entries 5, 2 and 8 would be.
TEST_F(MigrationServer, AnswersARequestWithTheRowOfEveryBetterIsland) {
    const Rows rows = {{}, uniformRow(3), uniformRow(6), uniformRow(0)};
    ASSERT_LT(fitnessOf(rows[2]), fitnessOf(rows[1]));
    ASSERT_LT(fitnessOf(rows[1]), fitnessOf(rows[3]));
    if (rank == server) {
        const ServerRun run = runServerOf(4);
        EXPECT_EQ(sendsTo(run.sent, 1), (Sends{{1, TAG_START}, {1, 11}}));
        EXPECT_EQ(sendsTo(run.sent, 2), (Sends{{2, TAG_START}}));
        EXPECT_EQ(sendsTo(run.sent, 3), (Sends{{3, TAG_START}, {3, 13}, {3, 13}}));
        return;
    }
    sendReady(rank);
    awaitStart();
    sendChromosomeTaken(rows[static_cast<std::size_t>(rank)]);
    islandBarrier();
    if (rank == 1) {
        sendValue(server, TAG_REQUEST, 0.0f);
        EXPECT_EQ(takeMigrants(rank, 1), (Rows{rows[2]}));
    } else if (rank == 2) {
        sendTaken(TAG_REQUEST, 0.0f);
    } else {
        sendValue(server, TAG_REQUEST, 0.0f);
        EXPECT_EQ(takeMigrants(rank, 2), (Rows{rows[1], rows[2]}));
    }
    islandBarrier();
    sendValue(server, TAG_RESULT, static_cast<float>(rank));
}

// First every entry is still FLT_MAX; then islands 1 and 2 hold equal rows
// while island 3 has sent none.
TEST_F(MigrationServer, SendsNothingWhereNoEntryIsStrictlyBetter) {
    const std::vector<std::uint32_t> row = uniformRow(5);
    if (rank == server) {
        const ServerRun run = runServerOf(4);
        EXPECT_EQ(sendsTo(run.sent, 1), (Sends{{1, TAG_START}}));
        EXPECT_EQ(sendsTo(run.sent, 2), (Sends{{2, TAG_START}}));
        EXPECT_EQ(sendsTo(run.sent, 3), (Sends{{3, TAG_START}, {3, 13}, {3, 13}}));
        return;
    }
    sendReady(rank);
    awaitStart();
    sendTaken(TAG_REQUEST, 0.0f);
    islandBarrier();
    if (rank != 3) sendChromosomeTaken(row);
    islandBarrier();
    if (rank != 3) {
        sendTaken(TAG_REQUEST, 0.0f);
    } else {
        // An island still at FLT_MAX is answered with both rows.
        sendValue(server, TAG_REQUEST, 0.0f);
        EXPECT_EQ(takeMigrants(rank, 2), (Rows{row, row}));
    }
    islandBarrier();
    sendValue(server, TAG_RESULT, static_cast<float>(rank));
}

// Island 1's chromosome, and island 3's chromosome and request, are pending
// when service starts. Island 3's request is judged against its entry before
// the chromosome taken in the same turn: still FLT_MAX, so island 1's row goes
// to it, although island 3's own chromosome is the better one.
TEST_F(MigrationServer, JudgesARequestBeforeTheChromosomeTakenWithIt) {
    const std::vector<std::uint32_t> middleRow = uniformRow(3), bestRow = uniformRow(6);
    ASSERT_LT(fitnessOf(bestRow), fitnessOf(middleRow));
    if (rank == server) {
        const ServerRun run = runServerOf(4);
        EXPECT_EQ(sendsTo(run.sent, 3), (Sends{{3, TAG_START}, {3, 13}}));
        return;
    }
    if (rank == 1) sendGenes(middleRow.data(), params.dimension, server, TAG_GENES);
    if (rank == 3) {
        sendGenes(bestRow.data(), params.dimension, server, TAG_GENES);
        sendValue(server, TAG_REQUEST, 0.0f);
    }
    sendReady(rank);
    awaitStart();
    if (rank == 3) {
        EXPECT_EQ(takeMigrants(rank, 1), (Rows{middleRow}));
    }
    islandBarrier();
    sendValue(server, TAG_RESULT, static_cast<float>(rank));
}

// A server of size 2 serves island 1 alone; ranks 2 and 3 sit this one out.
TEST_F(MigrationServer, AnswersTheOnlyIslandsRequestsWithNothing) {
    if (rank == server) {
        const ServerRun run = runServerOf(2);
        EXPECT_EQ(run.sent, (Sends{{1, TAG_START}}));
        EXPECT_EQ(run.output, "Running server\n0.750000 \n");
        return;
    }
    if (rank != 1) return;
    sendReady(rank);
    awaitStart();
    sendTaken(TAG_REQUEST, 0.0f);
    sendChromosomeTaken(uniformRow(6));
    sendTaken(TAG_REQUEST, 0.0f);
    sendValue(server, TAG_RESULT, 0.75f);
}

// Island 1 reports first and then has a chromosome taken, as happens when the
// result sweep finds a result sent after that chromosome. The chromosome
// still becomes island 1's row; the printed value stays the result.
TEST_F(MigrationServer, FinalLineShowsEachIslandsResult) {
    const std::vector<std::uint32_t> lateRow = uniformRow(3);
    if (rank == server) {
        const ServerRun run = runServerOf(4);
        EXPECT_EQ(run.output, "Running server\n0.500000 1.250000 2.000000 \n");
        return;
    }
    sendReady(rank);
    awaitStart();
    if (rank == 1) {
        sendTaken(TAG_RESULT, 0.5f);
        sendChromosomeTaken(lateRow);
    }
    islandBarrier();
    if (rank == 2) {
        sendValue(server, TAG_REQUEST, 0.0f);
        EXPECT_EQ(takeMigrants(rank, 1), (Rows{lateRow}));
    }
    islandBarrier();
    if (rank == 2) sendValue(server, TAG_RESULT, 1.25f);
    if (rank == 3) sendValue(server, TAG_RESULT, 2.0f);
}

// Every island sends its result before its ready message, island 3 a
// chromosome and a request ahead of its result: the first result sweep takes
// all three results and service ends without an island sweep.
TEST_F(MigrationServer, LastResultEndsServiceWhileOtherMessagesArePending) {
    const std::vector<std::uint32_t> row = uniformRow(0);
    if (rank == server) {
        const ServerRun run = runServerOf(4);
        EXPECT_EQ(run.sent, (Sends{{1, TAG_START}, {2, TAG_START}, {3, TAG_START}}));
        EXPECT_EQ(run.output, "Running server\n1.000000 2.000000 3.000000 \n");
        EXPECT_TRUE(hasMessage(3, TAG_GENES)) << "the chromosome was taken";
        EXPECT_TRUE(hasMessage(3, TAG_REQUEST)) << "the request was taken";
        // Clear them for the next test.
        std::vector<std::uint32_t> pending(params.dimension);
        if (messageWithin(3, TAG_GENES, patience))
            recvGenes(pending.data(), params.dimension, 3, TAG_GENES);
        if (messageWithin(3, TAG_REQUEST, patience)) (void)recvValue(3, TAG_REQUEST);
        return;
    }
    if (rank == 3) {
        sendGenes(row.data(), params.dimension, server, TAG_GENES);
        sendValue(server, TAG_REQUEST, 0.0f);
    }
    sendValue(server, TAG_RESULT, static_cast<float>(rank));
    sendReady(rank);
    awaitStart();
}

}  // namespace
