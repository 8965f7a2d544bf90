// The message layer between real MPI processes (three ranks). Test-only
// coordination (barriers, go signals) uses a duplicate of MPI_COMM_WORLD, so
// it never meets the layer's messages.
#include "archipel/messaging/message_layer.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto patience = seconds(20);           // longest wait for a message that must come
constexpr std::uint32_t beyondEager = 1u << 18;  // 1 MiB of genes: MPI reads it only once matched

std::vector<std::uint32_t> numberedRow(std::uint32_t count, std::uint32_t first) {
    std::vector<std::uint32_t> row(count);
    for (std::uint32_t i = 0; i < count; ++i) row[i] = first + i;
    return row;
}

bool awaitMessage(int source, int tag) {
    const auto deadline = Clock::now() + patience;
    while (!hasMessage(source, tag)) {
        if (Clock::now() > deadline) return false;
    }
    return true;
}

std::vector<std::uint32_t> receiveRow(std::uint32_t count, int source, int tag) {
    std::vector<std::uint32_t> row(count);
    EXPECT_TRUE(awaitMessage(source, tag)) << "no row from " << source << " with tag " << tag;
    recvGenes(row.data(), count, source, tag);
    return row;
}

class MessageLayer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_dup(MPI_COMM_WORLD, &coordination);
    }
    static void TearDownTestSuite() { MPI_Comm_free(&coordination); }
    // Every test leaves no send behind and ends on every rank together.
    void TearDown() override {
        EXPECT_EQ(flushSendsWithin(patience), 0u);
        MPI_Barrier(coordination);
    }
    static void barrier() { MPI_Barrier(coordination); }
    static void signal(int dest) { MPI_Send(nullptr, 0, MPI_BYTE, dest, 0, coordination); }
    static void awaitSignal(int source) {
        MPI_Recv(nullptr, 0, MPI_BYTE, source, 0, coordination, MPI_STATUS_IGNORE);
    }

    static inline int rank = 0;
    static inline MPI_Comm coordination = MPI_COMM_NULL;
};

// Rank 0 starts all sends before rank 1 takes any, and scrubs and frees its
// own buffer after each, so every row is in flight while the caller's memory
// is reused and further records are added. The large rows are the ones MPI
// really reads late.
TEST_F(MessageLayer, OutstandingSendsArriveInOrderAsTheyWereWhenSent) {
    struct Case {
        std::uint32_t count;
        std::uint32_t first;
    };
    const Case cases[] = {{20, 100}, {20, 200}, {beyondEager, 300}, {20, 400}, {beyondEager, 500}};
    constexpr int rowTag = TAG_GENES + 1;
    if (rank == 0) {
        for (const auto& c : cases) {
            std::vector<std::uint32_t> row = numberedRow(c.count, c.first);
            sendGenes(row.data(), c.count, 1, rowTag);
            sendValue(1, TAG_REQUEST, static_cast<float>(c.first));
            std::fill(row.begin(), row.end(), 0xFFFFFFFFu);
        }
        barrier();
    } else if (rank == 1) {
        barrier();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.first);
            EXPECT_EQ(receiveRow(c.count, 0, rowTag), numberedRow(c.count, c.first));
            ASSERT_TRUE(awaitMessage(0, TAG_REQUEST));
            EXPECT_EQ(recvValue(0, TAG_REQUEST), static_cast<float>(c.first));
        }
    } else {
        barrier();
    }
}

// Rank 2 sends a chromosome and then a result to rank 0, rank 1 sends nothing
// until rank 0 has looked.
TEST_F(MessageLayer, HasMessageSeesOnlyPendingMessagesOfItsSourceAndTag) {
    const std::vector<std::uint32_t> chromosome = numberedRow(20, 7);
    if (rank == 2) {
        sendGenes(chromosome.data(), 20, 0, TAG_GENES);
        sendValue(0, TAG_RESULT, 2.0f);
    } else if (rank == 1) {
        awaitSignal(0);
        sendValue(0, TAG_RESULT, 1.0f);
    } else {
        ASSERT_TRUE(awaitMessage(2, TAG_RESULT));
        ASSERT_TRUE(awaitMessage(2, TAG_GENES));
        EXPECT_FALSE(hasMessage(1, TAG_RESULT)) << "rank 2's result seen as rank 1's";
        EXPECT_FALSE(hasMessage(1, TAG_GENES));
        EXPECT_FALSE(hasMessage(2, TAG_REQUEST)) << "a message seen under another tag";
        for (int probe = 0; probe < 3; ++probe) {
            EXPECT_TRUE(hasMessage(2, TAG_RESULT)) << "a probe took the message";
        }

        // The result is taken before the chromosome sent ahead of it.
        EXPECT_EQ(recvValue(2, TAG_RESULT), 2.0f);
        EXPECT_FALSE(hasMessage(2, TAG_RESULT));
        EXPECT_TRUE(hasMessage(2, TAG_GENES));
        EXPECT_EQ(receiveRow(20, 2, TAG_GENES), chromosome);
        EXPECT_FALSE(hasMessage(2, TAG_GENES));

        signal(1);
        ASSERT_TRUE(awaitMessage(1, TAG_RESULT));
        EXPECT_EQ(recvValue(1, TAG_RESULT), 1.0f);
    }
}

TEST_F(MessageLayer, CompletedSendsAreDroppedAtTheNextEntry) {
    if (rank == 0) {
        for (int k = 0; k < 3; ++k) sendValue(1, TAG_REQUEST, static_cast<float>(k));
        EXPECT_GE(outstandingSendCount(), 1u) << "the send just started has no record";
        barrier();
        barrier();  // rank 1 has taken all three
        const auto deadline = Clock::now() + patience;
        while (outstandingSendCount() > 0 && Clock::now() < deadline) {
            (void)hasMessage(1, TAG_REQUEST);
        }
        EXPECT_EQ(outstandingSendCount(), 0u);
    } else {
        barrier();
        if (rank == 1) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(awaitMessage(0, TAG_REQUEST));
                EXPECT_EQ(recvValue(0, TAG_REQUEST), static_cast<float>(k));
            }
        }
        barrier();
    }
}

// Like the server's start messages: probed by their receivers, never taken.
// They stay pending until MPI_Finalize at the end of this program, which must
// still end normally.
TEST_F(MessageLayer, FlushSendsCompletesSendsThatAreNeverReceived) {
    if (rank == 0) {
        sendValue(1, TAG_START, 0.0f);
        sendValue(2, TAG_START, 0.0f);
        barrier();
        EXPECT_EQ(flushSendsWithin(flushSendsBound()), 0u);
        EXPECT_EQ(outstandingSendCount(), 0u);

        const auto started = Clock::now();
        flushSends();  // nothing outstanding
        EXPECT_LT(Clock::now() - started, milliseconds(100));
    } else {
        EXPECT_TRUE(awaitMessage(0, TAG_START));
        barrier();
    }
}

// Sends too large for MPI to buffer cannot complete while no receive matches
// them. flushSends gives up on them at the bound. Rank 1 takes the first one
// afterwards, so its payload copy must still be intact should the cancel not
// have withdrawn it; the second is never received, and this program's
// MPI_Finalize must still end.
TEST_F(MessageLayer, FlushSendsGivesUpAtTheBoundWithoutLosingPayloads) {
    constexpr int takenTag = TAG_GENES + 2, neverTakenTag = TAG_GENES + 3;
    const std::vector<std::uint32_t> row = numberedRow(beyondEager, 900);
    if (rank == 0) {
        sendGenes(row.data(), beyondEager, 1, takenTag);
        sendGenes(row.data(), beyondEager, 1, neverTakenTag);
        const auto started = Clock::now();
        EXPECT_EQ(flushSendsWithin(milliseconds(500)), 2u);
        const auto waited = Clock::now() - started;
        EXPECT_GE(waited, milliseconds(500));
        EXPECT_LT(waited, seconds(5));
        EXPECT_EQ(outstandingSendCount(), 0u);
        barrier();
    } else if (rank == 1) {
        barrier();
        const auto deadline = Clock::now() + seconds(5);
        while (!hasMessage(0, takenTag) && Clock::now() < deadline) {
        }
        if (hasMessage(0, takenTag)) {
            std::vector<std::uint32_t> received(beyondEager);
            recvGenes(received.data(), beyondEager, 0, takenTag);
            EXPECT_EQ(received, row);
        }
    } else {
        barrier();
    }
}

// Rank 1 sends two rows of words too large for MPI to buffer, then a third
// once rank 0 has held the first two. Held, the first two complete on the
// sender's side before anyone reads them (a sender that ends gives up what
// is incomplete), and every row is read in the order sent, the held ones
// first, whatever the time the reader asks.
TEST_F(MessageLayer, HeldWordsCompleteTheirSendsAndAreReadInOrder) {
    constexpr int wordsTag = TAG_HISTORY;
    const std::uint32_t firsts[] = {100, 200, 300};
    if (rank == 1) {
        for (const std::uint32_t first : {firsts[0], firsts[1]}) {
            const std::vector<std::uint32_t> words = numberedRow(beyondEager, first);
            sendWords(words.data(), words.size(), 0, wordsTag);
        }
        EXPECT_EQ(flushSendsWithin(patience), 0u) << "held sends did not complete";
        signal(0);
        const std::vector<std::uint32_t> words = numberedRow(beyondEager, firsts[2]);
        sendWords(words.data(), words.size(), 0, wordsTag);
    } else if (rank == 0) {
        std::size_t held = 0;
        const auto deadline = Clock::now() + patience;
        while (held < 2 && Clock::now() < deadline) held += holdWords(1, wordsTag);
        ASSERT_EQ(held, 2u);
        awaitSignal(1);
        for (const std::uint32_t first : firsts) {
            SCOPED_TRACE(first);
            ASSERT_TRUE(awaitMessage(1, wordsTag));
            EXPECT_EQ(recvWords(1, wordsTag), numberedRow(beyondEager, first));
        }
        EXPECT_FALSE(hasMessage(1, wordsTag));
    }
}

TEST(TagSpace, MigrantTagsMustFitUnderTheBound) {
    struct Case {
        int size;
        int tagUpperBound;
        bool fits;
        int tagsAbove = 0;  // the checkpoints' tags follow the migrant tags
    };
    const Case cases[] = {
        {1, 32767, true},
        {3, 12, true},  // largest migrant tag 12
        {4, 12, false},
        {32758, 32767, true},
        {32759, 32767, false},
        {INT_MAX - 9, INT_MAX, true},
        {INT_MAX, INT_MAX, false},  // size + 9 does not wrap
        {3, 14, true, 2},           // tags 13 and 14 above migrant tag 12
        {3, 13, false, 2},
        {32756, 32767, true, 2},
        {32757, 32767, false, 2},
        {INT_MAX - 11, INT_MAX, true, 2},
        {INT_MAX - 10, INT_MAX, false, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(migrantTagsFit(c.size, c.tagUpperBound, c.tagsAbove), c.fits)
            << "size " << c.size << ", MPI_TAG_UB " << c.tagUpperBound << ", " << c.tagsAbove
            << " tags above";
    }
}

TEST(TagSpace, ThisLibraryAllowsAtLeastTheStandardMinimum) {
    EXPECT_GE(mpiTagUpperBound(), 32767);
}

}  // namespace
