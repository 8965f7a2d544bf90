/*
 * Compares every island's configuration text with the server's and gives all ranks one outcome,
 * with a common job seed when one is to be drawn. Each island sends its text and waits a limited
 * time; the server first hears from all islands, then sends the verdicts, because a single
 * difference stops the whole job. Text and seed travel as words, the verdict as one float, all on
 * one tag, so both sides must keep the same order of messages.
 */
#include "archipel/messaging/configuration_check.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "archipel/ga/job_seed.h"
#include "archipel/messaging/idle_backoff.h"
#include "archipel/messaging/message_layer.h"
#include "common/mpi_frame.h"

namespace {

// Both values are exact as floats, so the island can compare the verdict with != without a
// tolerance.
constexpr float verdictRuns = 1.0f;
constexpr float verdictStops = 0.0f;

std::vector<std::uint32_t> wordsOf(const std::string& text) {
    std::vector<std::uint32_t> words(1 + (text.size() + 3) / 4, 0);
    words[0] = static_cast<std::uint32_t>(text.size());
    if (!text.empty()) std::memcpy(words.data() + 1, text.data(), text.size());
    return words;
}

std::string textOf(const std::vector<std::uint32_t>& words) {
    if (words.empty()) return {};
    const std::size_t length = std::min<std::size_t>(words[0], (words.size() - 1) * 4);
    std::string text(length, '\0');
    if (length != 0) std::memcpy(text.data(), words.data() + 1, length);
    return text;
}

std::vector<std::uint32_t> seedWords(std::uint64_t seed) {
    return {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
}

std::uint64_t seedOf(const std::vector<std::uint32_t>& words) {
    // A seed is exactly two words; any other length gives 0 instead of reading past the end.
    if (words.size() != 2) return 0;
    return std::uint64_t{words[0]} | (std::uint64_t{words[1]} << 32);
}

ConfigurationAgreement serveAgreement(int size, int serverRank, const std::string& configuration,
                                      bool drawsJobSeed) {
    ConfigurationAgreement agreement;
    const auto noteDifference = [&agreement](int island, std::string text, bool deaf) {
        // Recorded before the early return, so an island that gets no verdict is remembered even
        // when a lower rank already differs. If islands 3, 1 and 2 differ in that order, 3 is
        // noted, 1 replaces it and 2 is dropped.
        agreement.islandsDeaf = agreement.islandsDeaf || deaf;
        if (agreement.differingRank != 0 && agreement.differingRank < island) return;
        agreement.differingRank = island;
        agreement.islandText = std::move(text);
    };
    std::vector<bool> answered(size, false), sentConfiguration(size, false);
    answered[serverRank] = true;
    int waiting = size - 1;
    IdleBackoff backoff(serverBackoff);
    while (waiting > 0) {
        const int waitingBefore = waiting;
        for (int island = 0; island < size; ++island) {
            if (answered[island]) continue;
            if (hasMessage(island, TAG_CONFIGURATION)) {
                std::string theirs = textOf(recvWords(island, TAG_CONFIGURATION));
                if (theirs != configuration) noteDifference(island, std::move(theirs), false);
                sentConfiguration[island] = true;
            } else if (hasMessage(island, TAG_START)) {
                // The start message is only probed, not received. sentConfiguration stays false,
                // so no verdict goes to an island that would never take it.
                noteDifference(island, "", true);
            } else {
                continue;
            }
            answered[island] = true;
            --waiting;
        }
        // The pause grows only over sweeps in which no island answered; a single answer makes the
        // next sweep prompt again.
        if (waiting == waitingBefore) {
            backoff.idle();
        } else {
            backoff.reset();
        }
    }
    const bool runs = agreement.differingRank == 0;
    // Drawn once and only when all texts agree, so a stopped job has no seed and the island that
    // reads a stopping verdict has no further message to take.
    if (runs && drawsJobSeed) agreement.jobSeed = drawJobSeed();
    const auto seed =
        agreement.jobSeed ? seedWords(*agreement.jobSeed) : std::vector<std::uint32_t>{};
    for (int island = 0; island < size; ++island) {
        if (!sentConfiguration[island]) continue;
        sendValue(island, TAG_CONFIGURATION, runs ? verdictRuns : verdictStops);
        if (!seed.empty()) sendWords(seed.data(), seed.size(), island, TAG_CONFIGURATION);
    }
    flushSends();
    return agreement;
}

ConfigurationAgreement awaitVerdict(int rank, int serverRank, const std::string& configuration,
                                    bool drawsJobSeed) {
    const auto words = wordsOf(configuration);
    sendWords(words.data(), words.size(), serverRank, TAG_CONFIGURATION);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(configurationVerdictSeconds);
    // The server answers as soon as every island has sent its text; the
    // pauses keep an island that waits for a slow start from spinning.
    while (!hasMessage(serverRank, TAG_CONFIGURATION)) {
        // Checked only after a poll found nothing, so a verdict that is already there is taken
        // even past the deadline.
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr,
                         "archipel rank %d: the server (rank %d) did not answer the configuration "
                         "check within %g s; start every rank with the same options\n",
                         rank, serverRank, configurationVerdictSeconds);
            abortJob(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    flushSends();
    ConfigurationAgreement agreement;
    if (recvValue(serverRank, TAG_CONFIGURATION) != verdictRuns) {
        // The island's own rank serves just as a non-zero mark that the job stops; which island
        // differed is known to the server alone.
        agreement.differingRank = rank;
        return agreement;
    }
    // The seed follows the verdict on the same tag, which MPI delivers in order.
    if (drawsJobSeed) agreement.jobSeed = seedOf(recvWords(serverRank, TAG_CONFIGURATION));
    return agreement;
}

}  // namespace

// Every rank has to make this call with the same drawsJobSeed: an island that expects a seed waits
// for it after the verdict, and the server waits for each island without a time limit.
ConfigurationAgreement agreeOnConfiguration(int rank, int size, int serverRank,
                                            const std::string& configuration, bool drawsJobSeed) {
    if (rank == serverRank) return serveAgreement(size, serverRank, configuration, drawsJobSeed);
    return awaitVerdict(rank, serverRank, configuration, drawsJobSeed);
}
