// A user's fitness function (--fitness FILE.cl) on the island's device: its
// text joins the island's kernels in one program, with a fourth kernel,
// evaluateFitness, that calls it once per individual.
//
// The user's text follows the island's kernels after a `#line 1 "FILE"`
// directive, so the compiler's log names the user's file and its own line
// numbers. #line is part of the C99 preprocessor that OpenCL C inherits, and
// clang-based compilers (PoCL, and the GPU vendors' drivers) honour it; one
// program also keeps the 1.2 host path of a single clBuildProgram, where
// separate compilation and linking is optional for drivers to do well.
// Before the directive stands the prototype the kernel calls, so a user
// definition with another signature is a compile error in the user's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archipel/island/device_island.h"
#include "archipel/island/fitness_evaluator.h"

// Appends the fitness kernel and the text of the file at path to source.
// Returns false, after one line on standard error naming the file, when the
// file cannot be read, is empty, or does not fit in the source buffer.
bool appendUserFitness(KernelSource& source, const std::string& path, int rank);

// One line on standard error after a failed build of the island's program
// with the user's file (the compiler's log is above it).
void reportUserFitnessBuildFailure(const std::string& path, int rank);

// Runs evaluateFitness over the first rows rows of the device's decoded
// population, into the device's fitness buffer. Does not wait.
void launchFitness(DeviceIsland& island, std::uint32_t rows);

// The user's fitness on the island's device (the device breeders launch it
// with each generation's breeding, DeviceIsland::readBackGeneration).
class DeviceFitnessEvaluator final : public FitnessEvaluator {
public:
    explicit DeviceFitnessEvaluator(DeviceIsland& island) : island_(island) {}

    // The rows are written over the first rows of the device's decoded
    // population, which the next generation's decoding overwrites anyway,
    // and evaluated there. Blocks. Values the device could not give count
    // as the worst.
    void evaluateRows(const Gene* genes, const float* values, std::uint32_t rows,
                      std::uint32_t dimension, float* fitness) override;

    // Evaluates the population the set-up uploaded.
    void evaluateInitialPopulation(IslandState& state, const GaParameters& params) override;

    bool serverEvaluatesEmigrants() const override { return false; }
    bool evaluatesOnDevice() const override { return true; }

private:
    DeviceIsland& island_;
};
