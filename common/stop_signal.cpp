#include "common/stop_signal.h"

#include <signal.h>

#include <atomic>

namespace {

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGUSR1};

// Lock-free atomics, so that the handler may touch them whichever thread it
// interrupts.
std::atomic<int> firstSignal{0};
std::atomic<void (*)()> lastWords{nullptr};
std::atomic<bool> installed{false};
std::atomic<bool> shuttingDown{false};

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
    int none = 0;
    if (!firstSignal.compare_exchange_strong(none, signalNumber)) endAtOnce(signalNumber);
}

}  // namespace

void installStopSignals() {
    static_assert(std::atomic<int>::is_always_lock_free);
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
