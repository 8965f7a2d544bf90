// Island set-up: the random initial population, the first parents, the device
// with its buffers and kernels, and the start handshake with the server.
#pragma once

#include <cstdint>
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

// The seed island rank runs with: from params.seed when given, else from the
// calendar time (islandSeed).
std::uint64_t chooseIslandSeed(const GaParameters& params, int rank, long long calendarSeconds);

// Allocates the host arrays and the fitness table.
void allocateHostArrays(IslandState& state, const GaParameters& params);

// Draws the initial genes, crossover masks and mutation values from the
// process's generator, gene by gene, row by row: for each gene its initial
// gene (drawInitialGene), its mask (drawCrossoverMask) and one draw for its
// mutation value, so three draws per gene up to 15 bits and five above.
// Then decodes and evaluates every row and takes rows 0 and 1 as the first
// parents. With a user fitness the rows are only decoded here: the device
// evaluates them (evaluateInitialPopulationOnDevice).
void drawInitialPopulation(IslandState& state, const GaParameters& params);

// Rows 0 and 1 of the evaluated population become the first parents' values.
void takeInitialParentValues(IslandState& state);

// With a user fitness the initial population is evaluated on the device once
// it has been uploaded; the host's fitness array and the parents' values come
// from there.
void evaluateInitialPopulationOnDevice(IslandState& state, const GaParameters& params);

// The kernels a run builds, in IslandKernel order; the fused sequence's
// kernel comes last.
std::vector<const char*> kernelNamesOf(Evaluation evaluation,
                                       DeviceSequence sequence = DeviceSequence::standard);

// Opens the device for rank (the picked one when a device option chose it,
// see device_choice.h), says which with --verbose, creates and fills its
// buffers, builds the kernels from the kernel source for the run's gene width
// (kernelBuildOptions), binds their arguments and drains the queue.
// Failures are reported on standard error and leave state.device.failed set.
void openIslandDevice(IslandState& state, const GaParameters& params, int rank,
                      const DevicePick* pick = nullptr);

// Everything before the handshake: announcement, host arrays, kernel source,
// seed, initial population, device. With params.engine host there is no
// kernel source (kernelFile and pick are not used) and no device: the host
// engine's line (hostEngineLine) is printed in place of the platform's name;
// a user fitness (params.fitnessFile) with the host engine is refused.
// Returns false, after saying why on
// standard error, when the island cannot run (no kernel source, a failed
// OpenCL call).
bool prepareIsland(IslandState& state, const GaParameters& params, int rank, std::uint64_t seed,
                   const char* kernelFile, const DevicePick* pick = nullptr);

// Reports ready to the server and polls, without pause, until its start
// message is pending. The start message is left unreceived.
void awaitStart(const GaParameters& params, float firstValue);
