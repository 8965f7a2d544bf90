// Guards of an island whose device runs a user's fitness kernel, which may
// never return or may crash the driver: the island's process is the only
// one that can notice either, and the others would wait for it forever.
//
// A GenerationWatchdog is a thread of its own that ends the process when a
// generation has not returned by its deadline: one line on standard error
// naming the fitness file, then exit status 4 (hungKernelExitStatus). Given
// last words (setLastWords), it first sends the island's records of the
// generations it completed to the server, from its own thread, and leaves
// MPI so that the server writes the results and history before the job
// ends; without them it exits without MPI_Finalize, which makes the MPI
// launcher end the whole job. The deadline of each generation
// is the earlier of the run's time limit plus a grace (generationGraceSeconds,
// and graceGenerations times the island's longest generation) and the
// generation's start plus the kernel timeout, for whichever of the two the run
// has.
//
// noteDriverCrashes has a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE) print one
// line naming the file and its likely cause before the process dies of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "archipel/results/job_record.h"

// Seconds a generation may take beyond the run's time limit before the
// island is taken for hung: the time limit is checked between generations,
// so a generation that starts just before it has this long to return, or
// longer when the island's generations take longer (graceGenerations).
constexpr double generationGraceSeconds = 10.0;

// A generation running past the time limit is taken for hung only once it
// has run this many times the island's longest generation so far: a slow
// objective's last generation is not cut short, and its records are kept.
constexpr double graceGenerations = 3.0;

// Exit status of an island ended by the watchdog: a failure, told apart
// from bad input (2) and from a graceful stop (3).
constexpr int hungKernelExitStatus = 4;

// How long a generation may go on after the first stop signal (SIGTERM,
// SIGINT, SIGUSR1) before the watchdog ends the island with the records of
// its completed generations, as a stop that came at a generation boundary
// would: an objective call that does not return keeps no stop waiting.
constexpr double stopGraceSeconds = 2.0;

struct KernelDeadlines {
    std::optional<double> timeLimitSeconds;      // of the whole run, from its start
    std::optional<double> kernelTimeoutSeconds;  // of each generation, from its start
    double graceSeconds = generationGraceSeconds;
};

class GenerationWatchdog {
public:
    // Starts the thread; nothing is watched until a generation starts.
    GenerationWatchdog(std::string fitnessFile, int rank, KernelDeadlines deadlines);
    ~GenerationWatchdog();
    GenerationWatchdog(const GenerationWatchdog&) = delete;
    GenerationWatchdog& operator=(const GenerationWatchdog&) = delete;

    // A generation (or the initial population's evaluation) starts now: its
    // deadline is set. The run's time limit counts from the first one, or
    // from runStarts.
    void generationStarts();

    // The island waits for something other than its fitness (the server's
    // start message): no deadline until the next generation starts.
    void idle();

    // The run's generations start now: the time limit counts from here.
    void runStarts();

    // What the watchdog does, from its own thread, before it ends the
    // island: send the island's records, stopped for the reason given, and
    // leave MPI. Set it once the island has what it would send at its end.
    void setLastWords(std::function<void(StopReason)> lastWords);

private:
    void watch();
    // The generation watched until now ends: its length counts for the grace.
    void noteGenerationEnd(std::int64_t nowNanoseconds);
    [[noreturn]] void endHungIsland(double waitedSeconds);

    std::string fitnessFile_;
    int rank_;
    KernelDeadlines deadlines_;
    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> runStartNanoseconds_{-1};
    std::atomic<std::int64_t> generationStartNanoseconds_{0};
    std::atomic<std::int64_t> longestGenerationNanoseconds_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    // Ends the island, or, without last words, leaves the stop to the
    // generation's end from now on.
    void endStoppedIsland(double waitedSeconds);
    // Calls the last words, if any, under their lock.
    void sayLastWords(StopReason reason);

    std::function<void(StopReason)> lastWords_;
    std::int64_t stopSeenNanoseconds_ = -1;  // when the watchdog first saw a stop signal
    bool stopLeftToGeneration_ = false;
    std::mutex lastWordsMutex_;
    std::thread thread_;
};

// Whether a run with these deadlines needs a watchdog for its deadlines
// alone (a user objective has one all the same, for a stop signal).
bool needsWatchdog(const KernelDeadlines& deadlines);

// From here on, a crash of the process prints one line on standard error
// naming fitnessFile and the likely cause (an access out of a buffer's
// bounds in the kernel), then the process dies of the signal as it would have.
void noteDriverCrashes(const std::string& fitnessFile, int rank);
