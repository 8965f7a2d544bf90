// What every island has for its run: the population's host arrays, the two
// parents, the breeder that breeds it and the evaluator of its fitness. What
// one way of breeding needs beside these is its breeder's own (breeder.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archipel/ga/gene.h"
#include "archipel/island/breeder.h"
#include "archipel/island/fitness_evaluator.h"

struct IslandState {
    // Host arrays, row-major like the population (gene j of individual i at
    // i * dimension + j).
    std::vector<float> floats;      // decoded population
    std::vector<float> fitness;     // one value per individual
    std::vector<Gene> chromosomes;  // genes
    std::vector<Gene> firstParent;
    std::vector<Gene> secondParent;
    std::vector<Gene> migrant;
    float firstValue = 0.0f;   // fitness of firstParent; never increases
    float secondValue = 0.0f;  // fitness of secondParent; never increases

    std::unique_ptr<Breeder> breeder;
    // After the breeder, so that it goes first: a device evaluator uses the
    // breeder's device.
    std::unique_ptr<FitnessEvaluator> evaluator;
};
