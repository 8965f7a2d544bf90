// Everything one island owns for its run: host arrays, parents, device
// objects and buffers.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <vector>

#include "archipel/ga/encoding.h"
#include "common/cl_device.h"

struct IslandState {
    // Host arrays, row-major like the population (gene j of individual i at
    // i * dimension + j).
    std::vector<float> floats;                // decoded population
    std::vector<float> fitness;               // one value per individual
    std::vector<std::uint32_t> chromosomes;   // genes
    std::vector<std::uint32_t> randomCross;   // crossover mask per gene, 0..32767
    std::vector<std::uint32_t> randomMutate;  // mutation value per gene, 0..dimension
    std::vector<std::uint32_t> firstParent;
    std::vector<std::uint32_t> secondParent;
    std::vector<std::uint32_t> migrant;
    float firstValue = 0.0f;   // fitness of firstParent; never increases
    float secondValue = 0.0f;  // fitness of secondParent; never increases

    // The fitness terms of the 16 gene values, for the per-generation evaluation.
    GridFitnessTable fitnessTable;

    ClDevice device;
    KernelSource source;
    ClProgram program;  // kernels "crossover", "calculateFloats", "mutation"
    std::size_t global_work_size[3] = {0, 0, 0};

    cl_mem d_chromosomes = nullptr;
    cl_mem d_firstParent = nullptr;
    cl_mem d_secondParent = nullptr;
    cl_mem d_random_cross = nullptr;
    cl_mem d_random_mutate = nullptr;
    cl_mem d_dimension = nullptr;
    cl_mem d_min = nullptr;
    cl_mem d_max = nullptr;
    cl_mem d_max_int_value = nullptr;
    cl_mem d_memory = nullptr;
};

// Positions of the kernels in IslandState::program.kernels.
enum IslandKernel : std::size_t {
    crossoverKernel = 0,
    calculateFloatsKernel = 1,
    mutationKernel = 2
};
