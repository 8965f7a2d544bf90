// A user's fitness function (--fitness FILE.cl) evaluated on the island's
// device, by the evaluateFitness kernel its text brings into the program
// (user_fitness_source.h).
#pragma once

#include <cstdint>

#include "archipel/island/device_island.h"
#include "archipel/island/fitness_evaluator.h"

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

    // Evaluates the population the set-up uploaded (rows of it).
    void evaluateInitialPopulation(const Gene* genes, const float* values, std::uint32_t rows,
                                   std::uint32_t dimension, float* fitness) override;

private:
    DeviceIsland& island_;
};
