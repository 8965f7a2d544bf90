#include "archipel/messaging/configuration_check.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "archipel/messaging/message_layer.h"
#include "common/mpi_frame.h"

namespace {

constexpr float verdictRuns = 1.0f;
constexpr float verdictStops = 0.0f;
constexpr std::size_t shownValueLength = 160;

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

std::string shown(const std::string& value) {
    if (value.size() <= shownValueLength) return value;
    return value.substr(0, shownValueLength) + "... (" + std::to_string(value.size()) +
           " characters)";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string keyOf(const std::string& line) {
    const auto equals = line.find(" = ");
    return equals == std::string::npos ? line : line.substr(0, equals);
}

std::string valueOf(const std::string& line) {
    const auto equals = line.find(" = ");
    return equals == std::string::npos ? std::string("(no value)") : line.substr(equals + 3);
}

struct ServerView {
    int differingRank = 0;  // the lowest rank that differs; 0: none
    std::string difference;
    bool islandsDeaf = false;
};

void noteDifference(ServerView& view, int rank, const std::string& difference, bool deaf) {
    view.islandsDeaf = view.islandsDeaf || deaf;
    if (view.differingRank != 0 && view.differingRank < rank) return;
    view.differingRank = rank;
    view.difference = difference;
}

ConfigurationAgreement serveAgreement(int size, int serverRank, const std::string& configuration) {
    ServerView view;
    std::vector<bool> answered(size, false), sentConfiguration(size, false);
    answered[serverRank] = true;
    int waiting = size - 1;
    while (waiting > 0) {
        for (int island = 0; island < size; ++island) {
            if (answered[island]) continue;
            if (hasMessage(island, TAG_CONFIGURATION)) {
                const std::string theirs = textOf(recvWords(island, TAG_CONFIGURATION));
                const std::string difference = firstDifference(configuration, theirs, island);
                if (!difference.empty()) noteDifference(view, island, difference, false);
                sentConfiguration[island] = true;
            } else if (hasMessage(island, TAG_START)) {
                noteDifference(view, island,
                               "rank " + std::to_string(island) +
                                   " was started without options or a config file",
                               true);
            } else {
                continue;
            }
            answered[island] = true;
            --waiting;
        }
    }
    const bool runs = view.differingRank == 0;
    for (int island = 0; island < size; ++island) {
        if (sentConfiguration[island]) {
            sendValue(island, TAG_CONFIGURATION, runs ? verdictRuns : verdictStops);
        }
    }
    flushSends();
    if (runs) return {};
    return {"rank " + std::to_string(view.differingRank) +
                " does not run the configuration of rank 0: " + view.difference +
                "; give every rank the same options and the same files",
            view.islandsDeaf};
}

ConfigurationAgreement awaitVerdict(int rank, int serverRank, const std::string& configuration) {
    const auto words = wordsOf(configuration);
    sendWords(words.data(), words.size(), serverRank, TAG_CONFIGURATION);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(configurationVerdictSeconds);
    // The server answers as soon as every island has sent its text; the
    // pauses keep an island that waits for a slow start from spinning.
    while (!hasMessage(serverRank, TAG_CONFIGURATION)) {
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
    if (recvValue(serverRank, TAG_CONFIGURATION) == verdictRuns) return {};
    return {"the server stopped the job: the ranks' configurations differ", false};
}

}  // namespace

std::string textDigest(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string firstDifference(const std::string& server, const std::string& island, int islandRank) {
    if (server == island) return {};
    const std::string errorKey = "error = ";
    if (island.rfind(errorKey, 0) == 0) {
        return "its options are refused there (" +
               shown(island.substr(errorKey.size(),
                                   island.find_last_not_of('\n') + 1 - errorKey.size())) +
               ")";
    }
    const auto ours = linesOf(server), theirs = linesOf(island);
    const std::size_t common = std::min(ours.size(), theirs.size());
    const std::string onRank = " on rank " + std::to_string(islandRank);
    for (std::size_t i = 0; i < common; ++i) {
        if (ours[i] == theirs[i]) continue;
        if (keyOf(ours[i]) != keyOf(theirs[i])) {
            return "'" + shown(keyOf(ours[i])) + "' on rank 0 and '" + shown(keyOf(theirs[i])) +
                   "'" + onRank;
        }
        return "'" + shown(keyOf(ours[i])) + "' is " + shown(valueOf(ours[i])) + " on rank 0 and " +
               shown(valueOf(theirs[i])) + onRank;
    }
    const bool serverLonger = ours.size() > theirs.size();
    const std::string& extra = serverLonger ? ours[common] : theirs[common];
    return "'" + shown(keyOf(extra)) + "' is set only on rank " +
           (serverLonger ? std::string("0") : std::to_string(islandRank));
}

ConfigurationAgreement agreeOnConfiguration(int rank, int size, int serverRank,
                                            const std::string& configuration) {
    if (rank == serverRank) return serveAgreement(size, serverRank, configuration);
    return awaitVerdict(rank, serverRank, configuration);
}
