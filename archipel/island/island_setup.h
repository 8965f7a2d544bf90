// Island set-up: the random initial population, the first parents, the
// breeder and the evaluator (breeder_choice.h) made ready, and the start
// handshake with the server.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/island_state.h"

// The seed of an island: calendar seconds plus rank, low 32 bits. Islands that
// start in the same second get different seeds.
std::uint32_t islandSeed(long long calendarSeconds, int rank);

// The seed of island rank under a user's seed: the SplitMix64 output that
// follows the counter userSeed + rank * 0x9e3779b97f4a7c15, so islands get
// unrelated streams from one user seed and consecutive user seeds give
// unrelated runs.
std::uint64_t islandSeedFromUser(std::uint64_t userSeed, int rank);

// The seed island rank runs with: from params.seed when given (--seed or
// the job seed drawn for a run with options, job_seed.h), else, in the
// standard job, from the calendar time (islandSeed).
std::uint64_t chooseIslandSeed(const GaParameters& params, int rank, long long calendarSeconds);

// Allocates the host arrays.
void allocateHostArrays(IslandState& state, const GaParameters& params);

// Draws the initial genes, crossover masks and mutation values from the
// process's generator, gene by gene, row by row: for each gene its initial
// gene (drawInitialGene), its mask (drawCrossoverMask) and one draw for its
// mutation value, so three draws per gene up to 15 bits and five above.
// The masks and mutation values go to kept when given (the breeder's
// initialRandomValues), else they are only drawn. Then decodes every row
// and takes rows 0 and 1 as the first parents; their values come with the
// evaluation of the population (takeInitialParentValues).
void drawInitialPopulation(IslandState& state, const GaParameters& params, RandomValues* kept);

// Rows 0 and 1 of the evaluated population become the first parents' values.
void takeInitialParentValues(IslandState& state);

// Everything before the handshake: host arrays, the breeder
// (makeBreeder) and the evaluator (makeFitnessEvaluator), what the breeder
// loads (a device breeder's kernel source), seed, initial population, the
// breeder opened (a device breeder's device; the host engine has none, uses
// neither kernelFile nor pick and announces its line, hostEngineLine, in
// place of the platform's name), the initial population evaluated. The
// platform's name or the host engine's line goes to announcements (the
// island's standard output; nothing for a benchmark's island). A user
// fitness (params.fitnessFile) with the host engine is refused. Returns
// false, after saying why on standard error, when the island cannot run (no
// kernel source, a failed OpenCL call).
bool prepareIsland(IslandState& state, const GaParameters& params, int rank, std::uint64_t seed,
                   const char* kernelFile, const DevicePick* pick, std::FILE* announcements);

// The watchdog of an island with a user's objective (a kernel or a
// library's function may never return, and its island is the only process
// that can notice) when the run has a time limit or a kernel timeout, else
// null.
std::unique_ptr<GenerationWatchdog> watchUserFitness(const GaParameters& params, int rank);

// Reports ready to the server and polls, without pause, until its start
// message is pending. The start message is left unreceived.
void awaitStart(const GaParameters& params, float firstValue);
