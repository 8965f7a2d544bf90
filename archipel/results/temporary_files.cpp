#include "archipel/results/temporary_files.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// A slot's name is written before it is marked used and read by the handler
// only when marked, so a handler that runs in another thread never sees half
// a name.
struct Slot {
    char path[PATH_MAX];
    std::atomic<bool> used{false};
};

Slot slots[temporaryFileSlots];

constexpr int interruptSignals[] = {SIGINT, SIGTERM};
struct sigaction previousActions[std::size(interruptSignals)];
std::atomic<bool> installed{false};

int signalIndex(int signalNumber) {
    for (std::size_t i = 0; i < std::size(interruptSignals); ++i) {
        if (interruptSignals[i] == signalNumber) return static_cast<int>(i);
    }
    return -1;
}

void onInterrupt(int signalNumber) {
    removeRegisteredTemporaryFiles();
    const int index = signalIndex(signalNumber);
    if (index >= 0) sigaction(signalNumber, &previousActions[index], nullptr);
    // Held back until this handler returns; then it takes the action put back.
    raise(signalNumber);
}

void registerPath(const char* path) {
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_acquire)) continue;
        std::strncpy(slot.path, path, sizeof slot.path - 1);
        slot.path[sizeof slot.path - 1] = '\0';
        slot.used.store(true, std::memory_order_release);
        return;
    }
}

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : interruptSignals) sigaddset(&set, signalNumber);
    return set;
}

}  // namespace

void removeTemporaryFilesOnInterrupt() {
    if (installed.exchange(true)) return;
    for (std::size_t i = 0; i < std::size(interruptSignals); ++i) {
        struct sigaction current;
        sigaction(interruptSignals[i], nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(interruptSignals[i], &action, &previousActions[i]);
    }
}

int makeRegisteredTemporaryFile(char* pattern) {
    const sigset_t held = interruptSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    const int fd = mkstemp(pattern);
    const int makeErrno = errno;
    if (fd >= 0) registerPath(pattern);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = makeErrno;
    return fd;
}

void forgetTemporaryFile(const char* path) {
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_acquire) && std::strcmp(slot.path, path) == 0) {
            slot.used.store(false, std::memory_order_release);
            return;
        }
    }
}

void removeRegisteredTemporaryFiles() {
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_acquire)) unlink(slot.path);
    }
}
