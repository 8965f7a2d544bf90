// The host engine: an island's breeding on the CPU, for nodes without an
// OpenCL device or where the device's command round trip costs more than the
// work. Crossover, mutation and decoding are the kernels' operations, so the
// host engine and a device give the same populations from the same random
// values; the engine makes no OpenCL call at all.
#pragma once

#include <cstdint>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/ga/problem.h"
#include "archipel/island/island_state.h"

// What an island of the host engine prints where a device island prints its
// platform's name, and the names its results record for platform and device.
inline constexpr const char* hostEngineLine = "Host engine (CPU, no OpenCL device)";
inline constexpr const char* hostEnginePlatformName = "host engine";
inline constexpr const char* hostEngineDeviceName = "CPU";

// Whether this CPU runs the host engine's mutation in that way.
bool hostMutationAvailable(HostMutation mutation);

// The host engine's tables for the run's gene width and domain, and its
// arrays for the run's population; it mutates in the listed genes' way
// where the CPU runs it. With the island's evaluator it also settles, once,
// whether the fitness is summed straight from the bred genes (where the
// evaluator's grid is the engine's); without one, never.
HostEngine makeHostEngine(const GaParameters& params, const ProblemEvaluator* evaluator = nullptr);

// drawRandomValues into the engine's random words: the same draws, in the
// same order, leaving the generator where drawRandomValues leaves it; each
// gene's mask with triggerFlag where its mutation value would be
// mutationTrigger. state.randomCross and state.randomMutate are left as
// they are (the host engine reads neither).
void drawHostRandomWords(IslandState& state, const GaParameters& params);

// Children of the two parents into the rows of count genes: crossover with
// each gene's mask, then mutation (mutateGene with the gene's index in the
// population), as the kernels crossover and mutation compute them.
void breedGenes(const HostEngine& engine, const Gene* firstParent, const Gene* secondParent,
                const std::uint32_t* randomCross, const std::uint32_t* randomMutate,
                std::uint32_t rows, std::uint32_t dimension, Gene* chromosomes);

// decodeGenes of count genes of the run's width, as calculateFloats does.
void decodeBredGenes(const HostEngine& engine, const Gene* genes, std::uint32_t count,
                     float* values);

// breedOnDevice on the host: the parents and random words of state into its
// genes and decoded population. Each block of rows is evaluated as soon as
// it is bred, while it is in L1; the fitness waits in the engine for the
// next selection (takeBredFitness), so that until then state.fitness is the
// population's that selection compared, as on a device.
void breedOnHost(IslandState& state, const GaParameters& params);

// Moves the fitness of the latest bred population into state.fitness, the
// same values evaluatePopulation gives; false when there is none (before the
// first breeding, or taken already).
bool takeBredFitness(IslandState& state);
