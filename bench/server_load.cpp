// Server load generator: rank 0 runs the real migration server (runServer),
// every other rank plays an island without a device, so that jobs of
// hundreds of islands fit on one machine.
//
//   server_load [--rate GEN_PER_S] [--poll-us MICROSECONDS] [--label TEXT]
//               [-- archipel options]
//
// The archipel options (parsed by archipel's own parser) give the problem,
// dimension, generations, --migration-period P, --stagnation-limit S and the
// migration policy. An island sends its ready message, waits for the start,
// then runs its generations at GEN_PER_S on the wall clock: a chromosome
// every P generations, a request every S, an intake of migrants each
// generation, and its result at the end. Between generations it sleeps in
// steps of the poll interval and, at every step, receives every migrant MPI
// has for it into a queue of its own with its arrival time: the queue is what
// a real island would leave unreceived in MPI (it takes --migrant-intake per
// generation from it), so its largest length is the island's backlog.
//
// The answer to a request is seen arriving because island 1 is a champion:
// it sends the grid's best uniform row (before its ready message, so that the
// server holds it before any request) and never asks. Every other island
// sends rows of random genes, so every answer under the "all" topology
// carries the champion's row, and carries it first (rank order or best
// first). The time from a request to the arrival of the next champion row is
// that request's answer time, to within the poll interval.
//
// The server's messages are counted through the MPI profiling interface:
// this program's MPI_Isend and MPI_Recv count and pass the call on. Rank 0
// prints one table row with the figures (see printRow).
#include <mpi.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "archipel/config/options.h"
#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/rand15.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_server.h"

namespace {

long long isendCalls = 0;
long long recvCalls = 0;
// The server's first send is its first start message: service begins there.
std::chrono::steady_clock::time_point firstSend;

}  // namespace

extern "C" int MPI_Isend(const void* buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm, MPI_Request* request) {
    if (isendCalls++ == 0) firstSend = std::chrono::steady_clock::now();
    return PMPI_Isend(buf, count, datatype, dest, tag, comm, request);
}

extern "C" int MPI_Recv(void* buf, int count, MPI_Datatype datatype, int source, int tag,
                        MPI_Comm comm, MPI_Status* status) {
    ++recvCalls;
    return PMPI_Recv(buf, count, datatype, source, tag, comm, status);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int server = 0;
constexpr int champion = 1;

struct LoadSettings {
    double generationsPerSecond = 1000.0;
    int pollMicroseconds = 1000;
    std::string label = "default";
    GaParameters params;
    bool ok = true;
};

LoadSettings readSettings(int argc, char** argv) {
    LoadSettings settings;
    int k = 1;
    for (; k < argc && std::strcmp(argv[k], "--") != 0; ++k) {
        const std::string name = argv[k];
        if (k + 1 >= argc) {
            settings.ok = false;
            break;
        }
        const char* value = argv[++k];
        if (name == "--rate") {
            settings.generationsPerSecond = std::atof(value);
        } else if (name == "--poll-us") {
            settings.pollMicroseconds = std::atoi(value);
        } else if (name == "--label") {
            settings.label = value;
        } else {
            settings.ok = false;
        }
    }
    std::vector<const char*> archipelArgs = {"archipel"};
    for (++k; k < argc; ++k) archipelArgs.push_back(argv[k]);
    const OptionsOutcome outcome =
        parseArchipelOptions(static_cast<int>(archipelArgs.size()), archipelArgs.data(), "");
    if (outcome.action != OptionsAction::Run || settings.generationsPerSecond <= 0 ||
        settings.pollMicroseconds <= 0) {
        std::fprintf(stderr, "server_load: bad arguments %s\n", outcome.error.c_str());
        settings.ok = false;
    }
    settings.params = outcome.parameters;
    return settings;
}

// The uniform row of lowest fitness: the champion's row.
std::vector<Gene> bestUniformRow(const GaParameters& params) {
    std::vector<float> decoded(params.dimension);
    std::vector<Gene> best, row(params.dimension);
    float bestValue = 0.0f;
    for (Gene gene = 0; gene <= static_cast<Gene>(params.max_int_value); ++gene) {
        std::fill(row.begin(), row.end(), gene);
        decodeGenes(row.data(), decoded.data(), params.dimension, params.min, params.max,
                    params.max_int_value);
        const float value = chromosomeFitness(params, decoded.data());
        if (best.empty() || value < bestValue) {
            best = row;
            bestValue = value;
        }
    }
    return best;
}

void randomRow(std::vector<Gene>& row, const GaParameters& params) {
    const auto values = static_cast<std::uint32_t>(params.max_int_value) + 1;
    for (Gene& gene : row) gene = rand15(processRandom) % values;
}

// What one island measured.
struct IslandFigures {
    std::vector<double> answerMilliseconds;
    long long requests = 0;
    long long migrants = 0;
    long long unmatched = 0;  // champion rows with no request waiting: a broken assumption
    long long largestBacklog = 0;
};

struct PlayedIsland {
    const GaParameters& params;
    int rank;
    std::vector<Gene> championRow;
    std::deque<Clock::time_point> waitingRequests;
    long long backlog = 0;  // received here, not yet taken by the intake
    std::vector<Gene> row;
    IslandFigures figures;
};

void receiveArrivals(PlayedIsland& island) {
    const int tag = TAG_GENES + island.rank;
    while (hasMessage(server, tag)) {
        recvGenes(island.row.data(), island.params.dimension, server, tag);
        const auto arrived = Clock::now();
        ++island.figures.migrants;
        ++island.backlog;
        island.figures.largestBacklog = std::max(island.figures.largestBacklog, island.backlog);
        if (island.row != island.championRow) continue;
        if (island.waitingRequests.empty()) {
            ++island.figures.unmatched;
            continue;
        }
        const std::chrono::duration<double, std::milli> waited =
            arrived - island.waitingRequests.front();
        island.waitingRequests.pop_front();
        island.figures.answerMilliseconds.push_back(waited.count());
    }
}

void sleepUntilReceiving(PlayedIsland& island, Clock::time_point until,
                         std::chrono::microseconds poll) {
    for (;;) {
        receiveArrivals(island);
        const auto now = Clock::now();
        if (now >= until) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(poll, until - now));
    }
}

void playGeneration(PlayedIsland& island, std::uint32_t generation) {
    const GaParameters& params = island.params;
    const std::uint32_t count = generation + 1;
    const bool isChampion = island.rank == champion;
    if (params.migrationPeriod > 0 &&
        count % static_cast<std::uint32_t>(params.migrationPeriod) == 0) {
        if (isChampion) {
            sendGenes(island.championRow.data(), params.dimension, server, TAG_GENES);
        } else {
            randomRow(island.row, params);
            sendGenes(island.row.data(), params.dimension, server, TAG_GENES);
        }
    }
    if (!isChampion && params.stagnationLimit > 0 &&
        count % static_cast<std::uint32_t>(params.stagnationLimit) == 0) {
        sendValue(server, TAG_REQUEST, 0.0f);
        island.waitingRequests.push_back(Clock::now());
        ++island.figures.requests;
    }
    island.backlog -= std::min<long long>(island.backlog, params.migration.intake);
}

IslandFigures playIsland(const LoadSettings& settings, int rank) {
    const GaParameters& params = settings.params;
    seedRand15(processRandom, 0x5eed0000u + static_cast<std::uint64_t>(rank));
    PlayedIsland island{
        params, rank, bestUniformRow(params), {}, 0, std::vector<Gene>(params.dimension), {}};
    if (rank == champion) sendGenes(island.championRow.data(), params.dimension, server, TAG_GENES);
    sendValue(server, TAG_START, 0.0f);
    const std::chrono::microseconds poll(settings.pollMicroseconds);
    while (!hasMessage(server, TAG_START)) std::this_thread::sleep_for(poll);
    (void)recvValue(server, TAG_START);
    const auto started = Clock::now();
    const std::chrono::duration<double> interval(1.0 / settings.generationsPerSecond);
    for (std::uint32_t generation = 0; generation < params.generations; ++generation) {
        const auto due =
            started + std::chrono::duration_cast<Clock::duration>(interval * generation);
        sleepUntilReceiving(island, due, poll);
        playGeneration(island, generation);
    }
    sendValue(server, TAG_RESULT, 1.0f);
    return island.figures;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return -1.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

struct ServerFigures {
    double seconds = 0, cpuSeconds = 0, maxResidentMegabytes = 0;
    long long received = 0, sent = 0;
};

ServerFigures serveAndMeasure(int size, const GaParameters& params) {
    std::vector<float> scratchRow(params.dimension);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    HistoryFile noHistory;
    runServer(size, params, scratchRow.data(), noHistory);
    ServerFigures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - firstSend).count();
    figures.received = recvCalls;
    figures.sent = isendCalls;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    figures.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    figures.maxResidentMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    (void)quiet;
    return figures;
}

void printRow(const LoadSettings& settings, int size, const ServerFigures& served,
              const std::vector<double>& answers, long long requests, long long migrants,
              long long unmatched, long long largestBacklog, double meanLargestBacklog) {
    std::fprintf(
        stderr,
        "| %5d | %-10s | %7.0f | %9.0f | %9.0f | %8.2f | %8.2f | %6.1f%% | %9lld | %7.1f | "
        "%10lld | %6.2f | %7.2f | %6.1f |\n",
        size - 1, settings.label.c_str(), settings.generationsPerSecond,
        static_cast<double>(served.received) / served.seconds,
        static_cast<double>(served.sent) / served.seconds, percentile(answers, 0.5),
        percentile(answers, 0.99),
        requests ? 100.0 * static_cast<double>(answers.size()) / static_cast<double>(requests)
                 : 0.0,
        largestBacklog, meanLargestBacklog, migrants, served.seconds, served.cpuSeconds,
        served.maxResidentMegabytes);
    if (unmatched)
        std::fprintf(stderr, "server_load: %lld champion rows without a request\n", unmatched);
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const LoadSettings settings = readSettings(argc, argv);
    if (!settings.ok || size < 3) {
        if (rank == 0)
            std::fprintf(stderr, "server_load: needs at least 3 ranks and valid arguments\n");
        MPI_Finalize();
        return 2;
    }
    ServerFigures serverFigures;
    IslandFigures own;
    if (rank == server) {
        serverFigures = serveAndMeasure(size, settings.params);
    } else {
        own = playIsland(settings, rank);
    }
    flushSends();

    // Every island's figures to rank 0.
    const int answerCount = static_cast<int>(own.answerMilliseconds.size());
    std::vector<int> counts(static_cast<std::size_t>(size));
    MPI_Gather(&answerCount, 1, MPI_INT, counts.data(), 1, MPI_INT, server, MPI_COMM_WORLD);
    std::vector<int> offsets(static_cast<std::size_t>(size));
    int total = 0;
    for (std::size_t r = 0; r < counts.size(); ++r) {
        offsets[r] = total;
        total += counts[r];
    }
    std::vector<double> answers(static_cast<std::size_t>(total));
    MPI_Gatherv(own.answerMilliseconds.data(), answerCount, MPI_DOUBLE, answers.data(),
                counts.data(), offsets.data(), MPI_DOUBLE, server, MPI_COMM_WORLD);
    long long sums[3] = {own.requests, own.migrants, own.unmatched};
    long long totals[3] = {0, 0, 0};
    MPI_Reduce(sums, totals, 3, MPI_LONG_LONG, MPI_SUM, server, MPI_COMM_WORLD);
    long long largest = 0;
    MPI_Reduce(&own.largestBacklog, &largest, 1, MPI_LONG_LONG, MPI_MAX, server, MPI_COMM_WORLD);
    long long backlogSum = 0;
    MPI_Reduce(&own.largestBacklog, &backlogSum, 1, MPI_LONG_LONG, MPI_SUM, server, MPI_COMM_WORLD);
    if (rank == server) {
        printRow(settings, size, serverFigures, answers, totals[0], totals[1], totals[2], largest,
                 static_cast<double>(backlogSum) / (size - 1));
    }
    MPI_Finalize();
    return 0;
}
