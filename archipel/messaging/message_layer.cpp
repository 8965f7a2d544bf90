#include "archipel/messaging/message_layer.h"

#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "archipel/messaging/idle_backoff.h"
#include "common/mpi_frame.h"

// Who owns a payload while it travels
// -----------------------------------
// A send returns before MPI has read its payload: MPI_Isend only starts the
// transfer, and for a message that MPI does not buffer at once it reads the
// memory later, when the receiver has matched it. The callers, on the other
// hand, reuse their memory straight away: an island sends its first parent
// and overwrites it in the next generation, the server sends the row it holds
// for an island and overwrites that row with the island's next chromosome.
// So every send copies its payload into a record of its own, and MPI reads
// only from that copy. The copy belongs to the layer until MPI reports the
// send complete; then the record and its copy are dropped.
//
// MPI keeps the address of the copy, so the copy must never move while the
// send is outstanding. The records live in a std::list, whose nodes stay
// where they are whatever is added or erased around them; a gene row's copy
// is a std::vector inside its node. (A vector of records would move every
// record, float payload included, each time it grew.)
//
// Completion is noticed, not waited for: at each entry into the layer every
// outstanding send is tested once and the completed ones are dropped, so the
// list holds only the sends that MPI is still working on. flushSends, at
// shutdown, is the one place that waits. Sends that nobody will ever receive
// (the start messages, late migrants, chromosomes after the server stopped)
// still complete there, because MPI buffers messages as short as the
// protocol's (4 and 80 bytes) and completes their sends locally. Should that
// not happen within flushSendsBound (a message too large to buffer, sent to
// a process that never receives it), the sends are reported and given up
// rather than hang the shutdown: each is cancelled, which keeps MPI_Finalize
// from waiting for it (MPICH waits for a send that is only freed), and its
// request freed. A cancel may fail and the message still be received later,
// so the copies move to a second list that is never emptied.
namespace {

// One send that MPI has not completed yet, with the copy of the payload that
// MPI reads from: value for a float, genes for a gene row.
struct PendingSend {
    MPI_Request request = MPI_REQUEST_NULL;
    float value = 0.0f;
    std::vector<Gene> genes;
    std::vector<std::uint32_t> words;
};

// Held by every operation of the layer. One thread makes the job's calls;
// the other one that may (an island's watchdog, ending an island whose
// objective does not return) takes the layer for good first, so that MPI
// never sees two threads at once.
std::recursive_mutex layerMutex;
using LayerLock = std::lock_guard<std::recursive_mutex>;

std::list<PendingSend> outstandingSends;
std::list<PendingSend> abandonedSends;
std::uint64_t receivedCount = 0;

// Messages of words taken out of MPI by holdWords before their reader asked
// for them, oldest first, by source and tag. A send is complete only once
// its receive has matched it, and a sender gives up its sends after the
// flush bound: a message the server means to read later must be taken in
// now, or a long wait elsewhere loses it.
std::map<std::pair<int, int>, std::deque<std::vector<std::uint32_t>>> heldWords;

std::deque<std::vector<std::uint32_t>>* heldQueue(int source, int tag) {
    const auto found = heldWords.find({source, tag});
    return found == heldWords.end() || found->second.empty() ? nullptr : &found->second;
}

bool mpiHasMessage(int source, int tag) {
    int pending = 0;
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &pending, MPI_STATUS_IGNORE);
    return pending != 0;
}

std::vector<std::uint32_t> mpiRecvWords(int source, int tag) {
    MPI_Status status;
    MPI_Probe(source, tag, MPI_COMM_WORLD, &status);
    int count = 0;
    MPI_Get_count(&status, MPI_UNSIGNED, &count);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(count));
    MPI_Recv(words.data(), count, MPI_UNSIGNED, source, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    ++receivedCount;
    return words;
}

void reapCompletedSends() {
    for (auto send = outstandingSends.begin(); send != outstandingSends.end();) {
        int completed = 0;
        MPI_Test(&send->request, &completed, MPI_STATUS_IGNORE);
        send = completed ? outstandingSends.erase(send) : std::next(send);
    }
}

int worldRank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

void giveUpOutstandingSends(std::chrono::steady_clock::duration bound) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(bound).count();
    std::fprintf(stderr,
                 "archipel rank %d: flushSends: %zu send(s) still incomplete after %lld ms, "
                 "no receive has taken them; cancelling them and going on with shutdown\n",
                 worldRank(), outstandingSends.size(), static_cast<long long>(milliseconds));
    for (auto& send : outstandingSends) {
        MPI_Cancel(&send.request);
        MPI_Request_free(&send.request);
    }
    abandonedSends.splice(abandonedSends.end(), outstandingSends);
}

// The migrant tag of the last island, in 64 bits so that a size near INT_MAX
// cannot wrap into a small tag.
long long largestTag(int size, int tagsAbove) {
    return static_cast<long long>(TAG_GENES) + size - 1 + tagsAbove;
}

}  // namespace

void sendValue(int dest, int tag, float value) {
    const LayerLock lock(layerMutex);
    reapCompletedSends();
    PendingSend& send = outstandingSends.emplace_back();
    send.value = value;
    MPI_Isend(&send.value, 1, MPI_FLOAT, dest, tag, MPI_COMM_WORLD, &send.request);
}

void sendGenes(const Gene* row, std::uint32_t count, int dest, int tag) {
    const LayerLock lock(layerMutex);
    static_assert(sizeof(unsigned) == sizeof(Gene), "genes travel as MPI_UNSIGNED");
    reapCompletedSends();
    PendingSend& send = outstandingSends.emplace_back();
    send.genes.assign(row, row + count);
    MPI_Isend(send.genes.data(), static_cast<int>(count), MPI_UNSIGNED, dest, tag, MPI_COMM_WORLD,
              &send.request);
}

void sendWords(const std::uint32_t* words, std::size_t count, int dest, int tag) {
    const LayerLock lock(layerMutex);
    reapCompletedSends();
    PendingSend& send = outstandingSends.emplace_back();
    send.words.assign(words, words + count);
    MPI_Isend(send.words.data(), static_cast<int>(count), MPI_UNSIGNED, dest, tag, MPI_COMM_WORLD,
              &send.request);
}

std::vector<std::uint32_t> recvWords(int source, int tag) {
    const LayerLock lock(layerMutex);
    reapCompletedSends();
    if (auto* held = heldQueue(source, tag)) {
        std::vector<std::uint32_t> words = std::move(held->front());
        held->pop_front();
        return words;
    }
    return mpiRecvWords(source, tag);
}

std::size_t holdWords(int source, int tag) {
    const LayerLock lock(layerMutex);
    reapCompletedSends();
    std::size_t taken = 0;
    for (; mpiHasMessage(source, tag); ++taken) {
        heldWords[{source, tag}].push_back(mpiRecvWords(source, tag));
    }
    return taken;
}

float recvValue(int source, int tag) {
    const LayerLock lock(layerMutex);
    reapCompletedSends();
    float value = 0.0f;
    MPI_Recv(&value, 1, MPI_FLOAT, source, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    ++receivedCount;
    return value;
}

void recvGenes(Gene* row, std::uint32_t count, int source, int tag) {
    const LayerLock lock(layerMutex);
    reapCompletedSends();
    MPI_Recv(row, static_cast<int>(count), MPI_UNSIGNED, source, tag, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    ++receivedCount;
}

bool hasMessage(int source, int tag) {
    const LayerLock lock(layerMutex);
    reapCompletedSends();
    return heldQueue(source, tag) != nullptr || mpiHasMessage(source, tag);
}

void awaitMessage(int source, int tag) {
    IdleBackoff backoff(messageWaitBackoff);
    while (!hasMessage(source, tag)) backoff.idle();
}

void seizeMessageLayer() {
    layerMutex.lock();
}

std::uint64_t messagesReceived() {
    return receivedCount;
}

std::chrono::milliseconds flushSendsBound() {
    const char* setting = std::getenv(flushBoundVariable);
    if (setting == nullptr || *setting == '\0') return defaultFlushSendsBound;
    char* end = nullptr;
    const long long milliseconds = std::strtoll(setting, &end, 10);
    if (*end != '\0' || milliseconds <= 0) return defaultFlushSendsBound;
    return std::chrono::milliseconds{milliseconds};
}

void flushSends() {
    (void)flushSendsWithin(flushSendsBound());
}

std::size_t flushSendsWithin(std::chrono::steady_clock::duration bound) {
    const LayerLock lock(layerMutex);
    // Polls rather than MPI_Waitall, so that the wait can end.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    IdleBackoff backoff(messageWaitBackoff);
    reapCompletedSends();
    while (!outstandingSends.empty() && std::chrono::steady_clock::now() < deadline) {
        backoff.idle();
        reapCompletedSends();
    }
    const std::size_t givenUp = outstandingSends.size();
    if (givenUp > 0) giveUpOutstandingSends(bound);
    return givenUp;
}

std::size_t outstandingSendCount() {
    const LayerLock lock(layerMutex);
    return outstandingSends.size();
}

bool migrantTagsFit(int size, int tagUpperBound, int tagsAbove) {
    return largestTag(size, tagsAbove) <= tagUpperBound;
}

int jobSize() {
    int size = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

int mpiTagUpperBound() {
    int* tagUpperBound = nullptr;
    int found = 0;
    MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_TAG_UB, &tagUpperBound, &found);
    // Every MPI library must allow tags up to 32767 at least.
    return found && tagUpperBound ? *tagUpperBound : 32767;
}

void checkTagSpace(int rank, int size, int tagUpperBound, int tagsAbove) {
    if (migrantTagsFit(size, tagUpperBound, tagsAbove)) return;
    const long long largestJob = static_cast<long long>(tagUpperBound) - TAG_GENES + 1 - tagsAbove;
    std::fprintf(stderr,
                 "archipel rank %d: a job of %d processes needs message tags up to %lld, but this "
                 "MPI library's MPI_TAG_UB is %d; start the job with at most %lld processes\n",
                 rank, size, largestTag(size, tagsAbove), tagUpperBound, largestJob);
    abortJob(1);
}
