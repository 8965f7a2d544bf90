/*
 * Ends an island whose user objective doesn't return, and prepares the message for a crash in the
 * OpenCL driver. The island's side marks generation starts and idle times in atomics; the
 * watchdog's own thread wakes every 200 ms, compares them with the deadlines and the stop signal,
 * and ends the process itself, since a thread stuck in a call can't be asked to return. mutex_
 * covers the shutdown flag, lastWordsMutex_ the callback that runs before such an end.
 * noteDriverCrashes stands apart and works through signal handlers.
 */
#include "archipel/island/kernel_guard.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/stop_signal.h"

namespace {

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool inProcessObjective(const std::string& fitnessFile) {
    return fitnessFile.ends_with(".so") || fitnessFile.ends_with(".py");
}

std::int64_t toNanoseconds(double seconds) {
    return static_cast<std::int64_t>(seconds * 1e9);
}

// The crash line, made before any crash: a signal handler may only write.
char crashNote[1024];
std::size_t crashNoteLength = 0;

void onCrash(int signal) {
    (void)!write(STDERR_FILENO, crashNote, crashNoteLength);
    // SA_RESETHAND has put the default action back: the process dies of the
    // signal as it would have without this note.
    raise(signal);
}

}  // namespace

bool needsWatchdog(const KernelDeadlines& deadlines) {
    return deadlines.timeLimitSeconds.has_value() || deadlines.kernelTimeoutSeconds.has_value();
}

// The thread starts while the object is being built, and members are built in the order of their
// declaration, so thread_ must be declared after everything watch reads.
GenerationWatchdog::GenerationWatchdog(std::string fitnessFile, int rank, KernelDeadlines deadlines)
    : fitnessFile_(std::move(fitnessFile)),
      rank_(rank),
      deadlines_(deadlines),
      thread_([this] { watch(); }) {}

GenerationWatchdog::~GenerationWatchdog() {
    {
        // Set under the mutex, or the notification could fall between the thread's test of
        // stopping_ and its wait and be missed.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_one();
    thread_.join();
}

void GenerationWatchdog::noteGenerationEnd(std::int64_t now) {
    if (!armed_.load()) return;
    const std::int64_t last = now - generationStartNanoseconds_.load();
    if (last > longestGenerationNanoseconds_.load()) longestGenerationNanoseconds_.store(last);
}

void GenerationWatchdog::generationStarts() {
    const std::int64_t now = nowNanoseconds();
    // Comes before the new start is stored, or the finished generation would measure 0.
    noteGenerationEnd(now);
    std::int64_t unset = -1;
    runStartNanoseconds_.compare_exchange_strong(unset, now);
    generationStartNanoseconds_.store(now);
    // Armed last, so that the watching thread doesn't measure a new generation from an old start.
    armed_.store(true);
}

void GenerationWatchdog::idle() {
    noteGenerationEnd(nowNanoseconds());
    armed_.store(false);
}

void GenerationWatchdog::runStarts() {
    // Overwrites the start that the first generationStarts set, so time spent before this call no
    // longer counts against the time limit.
    runStartNanoseconds_.store(nowNanoseconds());
}

void GenerationWatchdog::setLastWords(std::function<void(StopReason)> lastWords) {
    const std::lock_guard<std::mutex> lock(lastWordsMutex_);
    lastWords_ = std::move(lastWords);
}

void GenerationWatchdog::watch() {
    // Checked a few times a second: a hung island ends within a fraction of
    // a second of its deadline, and the check costs nothing measurable.
    constexpr std::chrono::milliseconds checkPeriod(200);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_.wait_for(lock, checkPeriod, [this] { return stopping_; })) {
        if (!armed_.load()) continue;
        const std::int64_t now = nowNanoseconds();
        const std::int64_t generationStart = generationStartNanoseconds_.load();
        // Past the time limit a generation is still given graceGenerations times the longest one
        // measured: with a factor of 3 and a longest of 4 s it may run 12 s. While the longest is
        // still 0, the limit plus its grace decides alone.
        if (deadlines_.timeLimitSeconds &&
            now - runStartNanoseconds_.load() >
                toNanoseconds(*deadlines_.timeLimitSeconds + deadlines_.graceSeconds) &&
            now - generationStart >
                static_cast<std::int64_t>(graceGenerations *
                                          static_cast<double>(longestGenerationNanoseconds_))) {
            endHungIsland(static_cast<double>(now - generationStart) / 1e9);
        }
        if (deadlines_.kernelTimeoutSeconds &&
            now - generationStart > toNanoseconds(*deadlines_.kernelTimeoutSeconds)) {
            endHungIsland(static_cast<double>(now - generationStart) / 1e9);
        }
        if (stopSignalled() && stopSeenNanoseconds_ < 0) stopSeenNanoseconds_ = now;
        // Counted from the later of signal and generation start: with the signal seen at 100 s and
        // a generation begun at 102 s, the grace runs from 102 s.
        if (stopSeenNanoseconds_ >= 0 && !stopLeftToGeneration_ &&
            now - std::max(stopSeenNanoseconds_, generationStart) >
                toNanoseconds(stopGraceSeconds)) {
            endStoppedIsland(static_cast<double>(now - generationStart) / 1e9);
        }
    }
}

void GenerationWatchdog::endHungIsland(double waitedSeconds) {
    std::string limits;
    if (deadlines_.timeLimitSeconds) {
        char text[192];
        std::snprintf(text, sizeof text, "the time limit of %g s plus %g s",
                      *deadlines_.timeLimitSeconds, deadlines_.graceSeconds);
        if (longestGenerationNanoseconds_.load() > 0) {
            char longer[96];
            std::snprintf(longer, sizeof longer, " and %g times its longest generation (%.1f s)",
                          graceGenerations,
                          static_cast<double>(longestGenerationNanoseconds_.load()) / 1e9);
            std::strncat(text, longer, sizeof text - std::strlen(text) - 1);
        }
        limits = text;
    }
    if (deadlines_.kernelTimeoutSeconds) {
        char text[64];
        std::snprintf(text, sizeof text, "%s--kernel-timeout %g s", limits.empty() ? "" : " or ",
                      *deadlines_.kernelTimeoutSeconds);
        limits += text;
    }
    // An objective evaluated in the process has no kernel: its call is what hangs.
    const bool inProcess = inProcessObjective(fitnessFile_);
    std::fprintf(stderr,
                 "archipel rank %d: %s %s did not return within %s (its generation has run "
                 "%.1f s); the job ends with status %d\n",
                 rank_, inProcess ? "the objective call of" : "the fitness kernel of",
                 fitnessFile_.c_str(), limits.c_str(), waitedSeconds, hungKernelExitStatus);
    std::fflush(stderr);
    sayLastWords(StopReason::guard);
    // _Exit flushes no stream and runs no destructor, so output still in the buffer would be lost.
    std::fflush(stdout);
    // Without last words, without MPI_Finalize: the launcher ends the other
    // processes of the job.
    std::_Exit(hungKernelExitStatus);
}

// The callback runs on the watchdog's thread while the island's may be stuck in the objective, so
// it must not wait for that thread, nor call setLastWords, which takes the same mutex.
void GenerationWatchdog::sayLastWords(StopReason reason) {
    const std::lock_guard<std::mutex> lock(lastWordsMutex_);
    if (lastWords_) lastWords_(reason);
}

void GenerationWatchdog::endStoppedIsland(double waitedSeconds) {
    const std::lock_guard<std::mutex> lock(lastWordsMutex_);
    // Without last words (a checkpointed run) the stop waits for the
    // generation's end, or a second signal.
    if (!lastWords_) {
        // Keeps watch from coming back here at each check.
        stopLeftToGeneration_ = true;
        return;
    }
    std::fprintf(stderr,
                 "archipel rank %d: the %s %s has not returned %g s after the stop signal (its "
                 "generation has run %.1f s); the island ends with the records of the "
                 "generations it completed\n",
                 rank_,
                 inProcessObjective(fitnessFile_) ? "objective call of" : "fitness kernel of",
                 fitnessFile_.c_str(), stopGraceSeconds, waitedSeconds);
    std::fflush(stderr);
    // Called directly: sayLastWords would lock the mutex this method already holds.
    lastWords_(StopReason::signal);
    std::fflush(stdout);
    std::_Exit(stoppedBySignalStatus);
}

void noteDriverCrashes(const std::string& fitnessFile, int rank) {
    const int written =
        std::snprintf(crashNote, sizeof crashNote,
                      "archipel rank %d: the process crashed while the OpenCL driver ran the "
                      "fitness kernel of %s; the likely cause is an access outside a buffer "
                      "(x holds dimension values) or outside an array of the kernel\n",
                      rank, fitnessFile.c_str());
    // snprintf returns the length it wanted, or a negative value on failure: 1100 becomes 1023, -1
    // becomes 0.
    crashNoteLength =
        std::min(static_cast<std::size_t>(std::max(written, 0)), sizeof crashNote - 1);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onCrash;
    // SA_RESETHAND alone would leave the signal blocked while onCrash runs; SA_NODEFER lets its
    // raise end the process at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    // Installed once the note is complete, as a crash may come right after.
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
}
