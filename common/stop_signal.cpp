#include "common/stop_signal.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGUSR1};

// One request to stop often arrives twice: coreutils' timeout signals the
// launcher and then its whole process group (the launcher again), MPICH's
// launcher passes on each signal it gets, and a batch system signals every
// task as well as the launcher that passes it on. The same signal again
// within this time is that request, not a second one.
constexpr std::int64_t repeatMilliseconds = 1000;

// Lock-free atomics, so that the handler may touch them whichever thread it
// interrupts.
std::atomic<int> firstSignal{0};
std::atomic<std::int64_t> firstSignalMilliseconds{0};
std::atomic<void (*)()> lastWords{nullptr};
std::atomic<bool> installed{false};
std::atomic<bool> shuttingDown{false};

// clock_gettime may be called in a signal handler.
std::int64_t monotonicMillisecondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool repeatsTheFirst(int signalNumber, std::int64_t now) {
    return signalNumber == firstSignal.load() &&
           now - firstSignalMilliseconds.load() < repeatMilliseconds;
}

void endAtOnce(int signalNumber) {
    if (void (*words)() = lastWords.load()) words();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    // Held back until this handler returns, then the default action ends the
    // process.
    raise(signalNumber);
}

void onStopSignal(int signalNumber) {
    if (shuttingDown.load()) return;
    const std::int64_t now = monotonicMillisecondsNow();
    int none = 0;
    // The time goes in before the signal, so that a repeat never finds a
    // first signal without its time.
    if (firstSignal.load() == 0) firstSignalMilliseconds.store(now);
    if (firstSignal.compare_exchange_strong(none, signalNumber)) return;
    if (repeatsTheFirst(signalNumber, now)) return;
    endAtOnce(signalNumber);
}

}  // namespace

void installStopSignals() {
    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<std::int64_t>::is_always_lock_free);
    if (installed.exchange(true)) return;
    for (const int signalNumber : stopSignals) {
        struct sigaction current;
        sigaction(signalNumber, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        // Every stop signal is held back while one is handled, so that two
        // arriving together are still a first and a second.
        action.sa_mask = stopSignalSet();
        // Interrupted system calls resume: the MPI library and the OpenCL
        // driver need not expect them to fail.
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber, &action, nullptr);
    }
}

bool stopSignalled() {
    return firstSignal.load(std::memory_order_relaxed) != 0;
}

int stopSignalNumber() {
    return firstSignal.load(std::memory_order_relaxed);
}

void setLastWordsOnSecondSignal(void (*words)()) {
    lastWords.store(words);
}

void enterShutdown() {
    shuttingDown.store(true);
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : stopSignals) sigaddset(&set, signalNumber);
    return set;
}
