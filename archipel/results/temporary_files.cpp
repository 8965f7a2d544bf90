#include "archipel/results/temporary_files.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/stop_signal.h"

namespace {

// A slot's name is written before it is marked used and read by the handler
// only when marked, so a handler that runs in another thread never sees half
// a name.
struct Slot {
    char path[PATH_MAX];
    std::atomic<bool> used{false};
};

Slot slots[temporaryFileSlots];

void registerPath(const char* path) {
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_acquire)) continue;
        std::strncpy(slot.path, path, sizeof slot.path - 1);
        slot.path[sizeof slot.path - 1] = '\0';
        slot.used.store(true, std::memory_order_release);
        return;
    }
}

}  // namespace

void removeTemporaryFilesOnInterrupt() {
    installStopSignals();
    setLastWordsOnSecondSignal(removeRegisteredTemporaryFiles);
}

int makeRegisteredTemporaryFile(char* pattern) {
    const sigset_t held = stopSignalSet();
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
