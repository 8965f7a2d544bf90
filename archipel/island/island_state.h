// Everything one island owns for its run: host arrays, parents, device
// objects and buffers.
#pragma once

#include <CL/cl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/problem.h"
#include "common/cl_device.h"

// Positions of the kernels in IslandState::program.kernels. A run with a
// user fitness (GaParameters::fitnessFile) has one more, evaluateFitness.
enum IslandKernel : std::size_t {
    crossoverKernel = 0,
    calculateFloatsKernel = 1,
    mutationKernel = 2,
    islandKernelCount,  // the kernels of every run
    fitnessKernel = islandKernelCount,
    kernelCountWithFitness
};

// Positions of the device buffers in IslandState::buffers; what each holds is
// described in island_buffers.cpp.
enum IslandBuffer : std::size_t {
    chromosomesBuffer,
    firstParentBuffer,
    secondParentBuffer,
    randomCrossBuffer,
    randomMutateBuffer,
    dimensionBuffer,
    minBuffer,
    maxBuffer,
    maxIntValueBuffer,
    memoryBuffer,
    islandBufferCount,                  // the buffers of every run
    fitnessBuffer = islandBufferCount,  // only with a user fitness
    bufferCountWithFitness
};

// Where a run evaluates its population: the built-in problem on the host, or
// the user's fitness on the island's device.
enum class Evaluation { host, device };

// How the host engine mutates: by computing every gene's pattern and
// keeping those of the triggered genes (on any CPU), or by listing the
// triggered genes as it crosses, in AVX2 lanes, and computing only theirs.
// The same children either way.
enum class HostMutation { everyGene, listedGenes };

// What the host engine (host_engine.h) keeps beside the island's arrays: the
// decoded value of every gene of the run's width (decodeGenes of
// 0..maxGene), the mutation pattern's remainder, the random values of a
// generation one word per gene (the crossover mask with the trigger flag,
// triggerFlag, where the mutation value is mutationTrigger), the parents
// repeated over the rows of a breeding pass, room to list the triggered
// genes of a block of rows bred together, how it mutates, whether the
// fitness is summed straight from the bred genes (settled at set-up), and
// the fitness of the population it bred last, evaluated with the breeding.
struct HostEngine {
    std::vector<float> decodedGenes;
    GeneRemainder mutationRemainder;
    Gene maxGene = 0;
    std::vector<std::uint32_t> randomWords;
    std::vector<Gene> firstTiled, secondTiled;
    std::vector<std::uint32_t> triggered;  // positions in the block
    std::vector<Gene> triggeredGenes;      // their crossed, then mutated, genes
    HostMutation mutation = HostMutation::everyGene;
    bool sumsFromGenes = false;
    std::vector<float> bredFitness;
    bool bredFitnessReady = false;
};

// What the fused device sequence (DeviceSequence::fused) keeps beside the
// island's arrays: the two parents packed one word per position and the
// random values one word per gene (packParents, packRandomWords), their
// device buffers, the fused kernel's place in IslandState::program.kernels
// and its range, dimension x populationSize.
struct FusedBreeding {
    // One word per gene (crossover mask | trigger bit 31), then one per
    // position (first's gene | second's gene << 16): one array, so that a
    // generation's inputs reach the device in one write.
    std::vector<std::uint32_t> words;
    bool wordsDrawn = false;  // this generation's random words came straight from the draws
    cl_mem wordsBuffer = nullptr;
    cl_mem decodedGenesBuffer = nullptr;  // every gene's decoded value, filled at set-up
    std::size_t kernel = 0;               // breedGeneration's place among the program's kernels
    std::size_t tableKernel = 0;          // decodeGeneTable's
    std::size_t workSize[2] = {0, 0};
};

struct IslandState {
    // Host arrays, row-major like the population (gene j of individual i at
    // i * dimension + j).
    std::vector<float> floats;                // decoded population
    std::vector<float> fitness;               // one value per individual
    std::vector<Gene> chromosomes;            // genes
    std::vector<std::uint32_t> randomCross;   // crossover mask per gene, 15 or 30 bits
    std::vector<std::uint32_t> randomMutate;  // mutation value per gene, 0..dimension
    std::vector<Gene> firstParent;
    std::vector<Gene> secondParent;
    std::vector<Gene> migrant;
    float firstValue = 0.0f;   // fitness of firstParent; never increases
    float secondValue = 0.0f;  // fitness of secondParent; never increases

    // The problem's parts tabled over the grid of gene values, for the
    // per-generation evaluation.
    ProblemEvaluator evaluator;
    HostEngine hostEngine;                                     // only with Engine::host
    DeviceSequence deviceSequence = DeviceSequence::standard;  // params.deviceSequence
    FusedBreeding fused;                                       // only with DeviceSequence::fused

    Engine engine = Engine::device;  // params.engine
    ClDevice device;                 // unopened with Engine::host
    KernelSource source;
    Evaluation evaluation = Evaluation::host;
    ClProgram program;  // kernels "crossover", "calculateFloats", "mutation"[, "evaluateFitness"]
    std::size_t global_work_size[3] = {0, 0, 0};

    std::array<cl_mem, bufferCountWithFitness> buffers{};  // null until created
};
