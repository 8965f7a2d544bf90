// The host engine: an island's breeding on the CPU, for nodes without an
// OpenCL device or where the device's command round trip costs more than the
// work. Crossover, mutation and decoding are the operators the kernels use
// (archipel/kernels/operators.h; the lane loops compute the same values their
// own way and are tested against them), so the host engine and a device give
// the same populations from the same random values; the engine makes no
// OpenCL call at all.
#pragma once

#include <cstdint>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/problem.h"
#include "archipel/island/breeder.h"
#include "archipel/results/job_record.h"

// What an island of the host engine prints where a device island prints its
// platform's name (its records' names: job_record.h).
inline constexpr const char* hostEngineLine = "Host engine (CPU, no OpenCL device)";

// How the host engine mutates: by computing every gene's pattern and
// keeping those of the triggered genes (on any CPU), or by listing the
// triggered genes as it crosses, in AVX2 lanes, and computing only theirs.
// The same children either way.
enum class HostMutation { everyGene, listedGenes };

// What the host engine keeps beside the island's arrays: the decoded value
// of every gene of the run's width (decodeGenes of 0..maxGene), the
// mutation pattern's remainder, the random values of a generation one word
// per gene (the crossover mask with the trigger flag, triggerFlag, where the
// mutation value is mutationTrigger), the parents repeated over the rows of
// a breeding pass, room to list the triggered genes of a block of rows bred
// together, how it mutates, whether the fitness is summed straight from the
// bred genes (settled at set-up), and the fitness of the population it bred
// last, evaluated with the breeding.
struct HostEngine {
    std::vector<float> decodedGenes;
    GeneRemainder mutationRemainder;
    Gene maxGene = 0;
    std::vector<std::uint32_t> randomWords;
    std::vector<Gene> firstTiled, secondTiled;
    std::vector<std::uint32_t> triggered;  // positions in the block
    std::vector<Gene> triggeredGenes;      // their crossed, then mutated, genes
    HostMutation mutation = HostMutation::everyGene;
    // The run's crossover and whether it mutates by mutation words, whose
    // masks and words are drawn apart and then packed into randomWords.
    CrossoverKind crossover = CrossoverKind::mask;
    bool mutationWords = false;
    bool hashedPattern = true;
    RandomValues drawn;
    bool sumsFromGenes = false;
    std::vector<float> bredFitness;
    bool bredFitnessReady = false;
};

// Rows bred, decoded and evaluated together while their genes and values
// are in L1 (breedBlock's most).
std::uint32_t hostBlockRows();

// Whether this CPU runs the host engine's mutation in that way.
bool hostMutationAvailable(HostMutation mutation);

// The host engine's tables for the run's gene width and domain, and its
// arrays for the run's population; it mutates in the listed genes' way
// where the CPU runs it. With the built-in problem's tables it also
// settles, once, whether the fitness is summed straight from the bred genes
// (where the tables' grid is the engine's); without them, never.
HostEngine makeHostEngine(const GaParameters& params, const ProblemEvaluator* problem = nullptr);

// The parents repeated over the rows of a breeding pass.
void tileParents(HostEngine& engine, const Gene* firstParent, const Gene* secondParent,
                 std::uint32_t dimension);

// Children of rows first..last (at most hostBlockRows of them) of the tiled
// parents with the random words of the whole population (words[k] for gene
// k): crossover with each gene's mask, then mutation (mutateGene with the
// gene's index in the population), as the kernels crossover and mutation
// compute them.
void breedBlock(HostEngine& engine, const std::uint32_t* words, std::uint32_t first,
                std::uint32_t last, std::uint32_t dimension, Gene* chromosomes);

// decodeGenes of count genes of the run's width, as calculateFloats does.
void decodeBredGenes(const HostEngine& engine, const Gene* genes, std::uint32_t count,
                     float* values);

// The host engine as a breeder: it opens no device and makes no OpenCL call
// at all.
class HostBreeder final : public Breeder {
public:
    bool load(const GaParameters&, int, const char*) override { return true; }
    // The engine's tables, with the evaluator's built-in problem when it
    // has one; then the host engine's line where a device's platform name
    // would be.
    bool open(IslandState& state, const GaParameters& params, int rank, const DevicePick* pick,
              std::FILE* announcements) override;
    // drawGenerationWords into the engine's random words.
    void drawGeneration(const GaParameters& params) override;
    // The parents and random words into state's genes and decoded
    // population. Each block of rows is evaluated as soon as it is bred,
    // while it is in L1; the fitness waits in the engine for the next
    // selection (takeBredFitness), so that until then state.fitness is the
    // population's that selection compared, as on a device.
    void breed(IslandState& state, const GaParameters& params) override;
    // Moves the fitness of the latest bred population into state.fitness,
    // the same values the evaluator gives; false when there is none (before
    // the first breeding, or taken already).
    bool takeBredFitness(IslandState& state) override;
    // Whether a bred population's fitness waits for selection, and the
    // values: a u32 flag, then populationSize floats.
    std::vector<std::uint8_t> keptAtBoundary() const override;
    bool restoreKeptAtBoundary(std::span<const std::uint8_t> bytes) override;

    const HostEngine& engine() const { return engine_; }

private:
    HostEngine engine_;
};
