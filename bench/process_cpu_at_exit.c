/* Preloaded into one process (LD_PRELOAD) by bench/wait-figures: when the
 * process ends, writes its CPU time (user and system seconds, to the
 * microsecond) and its life in seconds to the file PROCESS_CPU_FILE names. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

static struct timespec started;

static double seconds(struct timeval t) {
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

__attribute__((constructor)) static void noteStart(void) {
    clock_gettime(CLOCK_MONOTONIC, &started);
}

__attribute__((destructor)) static void writeCpuTime(void) {
    const char* path = getenv("PROCESS_CPU_FILE");
    if (!path) return;
    struct rusage usage;
    struct timespec ended;
    getrusage(RUSAGE_SELF, &usage);
    clock_gettime(CLOCK_MONOTONIC, &ended);
    FILE* file = fopen(path, "w");
    if (!file) return;
    const double life =
        (double)(ended.tv_sec - started.tv_sec) + (double)(ended.tv_nsec - started.tv_nsec) / 1e9;
    fprintf(file, "%.6f %.6f %.6f\n", seconds(usage.ru_utime), seconds(usage.ru_stime), life);
    fclose(file);
}
