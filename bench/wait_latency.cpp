// What the pauses between polls (idle_backoff.h) add to a message's time in
// flight: rank 1 sends rank 0 a message stamped with its send time after an
// idle gap, rank 0 waits for it either by polling without pause (the spin
// the waits did before) or with awaitMessage, and notes when it saw it. Both
// ranks read the same machine-wide monotonic clock.
//
//   scripts/launch -n 2 build/bench/wait_latency [messages per row]
//
// One row per wait and idle gap: the median, 99th percentile and largest
// delay from send to receipt in microseconds, and rank 0's CPU time per
// second of waiting.
#include <mpi.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "archipel/messaging/message_layer.h"

namespace {

constexpr int receiver = 0;
constexpr int sender = 1;
constexpr int stampTag = TAG_FITNESS;

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void sendStamps(int messages, std::chrono::microseconds gap) {
    for (int i = 0; i < messages; ++i) {
        std::this_thread::sleep_for(gap);
        const std::int64_t stamp = nowNanoseconds();
        const std::uint32_t words[2] = {static_cast<std::uint32_t>(stamp),
                                        static_cast<std::uint32_t>(stamp >> 32)};
        sendWords(words, 2, receiver, stampTag);
    }
    flushSends();
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

void receiveStamps(int messages, long long gapMicroseconds, bool spin) {
    std::vector<double> delays;
    const double cpuBefore = cpuSeconds();
    const std::int64_t started = nowNanoseconds();
    for (int i = 0; i < messages; ++i) {
        if (spin) {
            while (!hasMessage(sender, stampTag)) {
            }
        } else {
            awaitMessage(sender, stampTag);
        }
        const std::int64_t seen = nowNanoseconds();
        const std::vector<std::uint32_t> words = recvWords(sender, stampTag);
        const std::int64_t stamp =
            static_cast<std::int64_t>(words[0]) | (static_cast<std::int64_t>(words[1]) << 32);
        delays.push_back(static_cast<double>(seen - stamp) / 1e3);
    }
    const double waited = static_cast<double>(nowNanoseconds() - started) / 1e9;
    const double cpuShare = (cpuSeconds() - cpuBefore) / waited;
    std::printf("| %-12s | %8lld | %8.1f | %8.1f | %8.1f | %6.1f%% |\n",
                spin ? "spin" : "awaitMessage", gapMicroseconds, percentile(delays, 0.5),
                percentile(delays, 0.99), percentile(delays, 1.0), 100.0 * cpuShare);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const int messages = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    if (size != 2) {
        if (rank == 0) std::fprintf(stderr, "wait_latency: start it with 2 processes\n");
        MPI_Finalize();
        return 2;
    }
    if (rank == receiver) {
        std::printf("| wait | idle gap us | delay p50 us | p99 us | max us | receiver CPU |\n");
        std::printf("|---|---|---|---|---|---|\n");
    }
    for (const long long gap : {0LL, 100LL, 1000LL, 10000LL}) {
        for (const bool spin : {true, false}) {
            const int count = gap >= 10000 ? messages / 4 : messages;
            if (rank == sender) {
                sendStamps(count, std::chrono::microseconds(gap));
            } else {
                receiveStamps(count, gap, spin);
            }
        }
    }
    MPI_Finalize();
    return 0;
}
