#include "archipel/island/island_setup.h"

#include <cstdio>

#include "archipel/ga/rand15.h"
#include "archipel/ga/selection.h"
#include "archipel/messaging/message_layer.h"

namespace {

cl_mem createBuffer(ClDevice& device, cl_mem_flags flags, std::size_t bytes) {
    cl_int status = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(device.context, flags, bytes, nullptr, &status);
    checkCl(device, status, "clCreateBuffer");
    return buffer;
}

void writeBlocking(ClDevice& device, cl_mem buffer, std::size_t bytes, const void* data) {
    checkCl(device,
            clEnqueueWriteBuffer(device.command_queue, buffer, CL_TRUE, 0, bytes, data, 0, nullptr,
                                 nullptr),
            "clEnqueueWriteBuffer");
}

void setBufferArgument(ClDevice& device, cl_kernel kernel, cl_uint slot, const cl_mem& buffer) {
    checkCl(device, clSetKernelArg(kernel, slot, sizeof(cl_mem), &buffer), "clSetKernelArg");
}

void createBuffers(IslandState& s, const GaParameters& params) {
    const std::size_t genes = 4u * params.populationSize * params.dimension;
    const std::size_t parent = 4u * params.dimension;
    s.d_chromosomes = createBuffer(s.device, CL_MEM_READ_WRITE, genes);
    s.d_firstParent = createBuffer(s.device, CL_MEM_READ_ONLY, parent);
    s.d_secondParent = createBuffer(s.device, CL_MEM_READ_ONLY, parent);
    s.d_random_cross = createBuffer(s.device, CL_MEM_READ_WRITE, genes);
    s.d_random_mutate = createBuffer(s.device, CL_MEM_READ_WRITE, genes);
    s.d_dimension = createBuffer(s.device, CL_MEM_READ_ONLY, 4);
    s.d_min = createBuffer(s.device, CL_MEM_READ_ONLY, 4);
    s.d_max = createBuffer(s.device, CL_MEM_READ_ONLY, 4);
    s.d_max_int_value = createBuffer(s.device, CL_MEM_READ_ONLY, 4);
    s.d_memory = createBuffer(s.device, CL_MEM_READ_WRITE, genes);
}

// The parent buffers stay unwritten: every generation writes them before its
// launches.
void uploadInitialData(IslandState& s, const GaParameters& params) {
    const std::size_t genes = 4u * params.populationSize * params.dimension;
    writeBlocking(s.device, s.d_random_cross, genes, s.randomCross.data());
    writeBlocking(s.device, s.d_random_mutate, genes, s.randomMutate.data());
    writeBlocking(s.device, s.d_chromosomes, genes, s.chromosomes.data());
    writeBlocking(s.device, s.d_dimension, 4, &params.dimension);
    writeBlocking(s.device, s.d_min, 4, &params.min);
    writeBlocking(s.device, s.d_max, 4, &params.max);
    writeBlocking(s.device, s.d_max_int_value, 4, &params.max_int_value);
    writeBlocking(s.device, s.d_memory, genes, s.floats.data());
}

void bindKernelArguments(IslandState& s) {
    cl_kernel crossover = s.program.kernels[crossoverKernel];
    cl_kernel calculateFloats = s.program.kernels[calculateFloatsKernel];
    cl_kernel mutation = s.program.kernels[mutationKernel];
    setBufferArgument(s.device, crossover, 0, s.d_firstParent);
    setBufferArgument(s.device, crossover, 1, s.d_secondParent);
    setBufferArgument(s.device, crossover, 2, s.d_chromosomes);
    setBufferArgument(s.device, crossover, 3, s.d_random_cross);
    setBufferArgument(s.device, crossover, 4, s.d_dimension);
    setBufferArgument(s.device, calculateFloats, 0, s.d_chromosomes);
    setBufferArgument(s.device, calculateFloats, 1, s.d_memory);
    setBufferArgument(s.device, calculateFloats, 2, s.d_min);
    setBufferArgument(s.device, calculateFloats, 3, s.d_max);
    setBufferArgument(s.device, calculateFloats, 4, s.d_max_int_value);
    setBufferArgument(s.device, mutation, 0, s.d_chromosomes);
    setBufferArgument(s.device, mutation, 1, s.d_random_mutate);
}

}  // namespace

std::uint32_t islandSeed(long long calendarSeconds, int rank) {
    return static_cast<std::uint32_t>(static_cast<unsigned long long>(calendarSeconds + rank));
}

void allocateHostArrays(IslandState& s, const GaParameters& params) {
    const std::size_t genes = std::size_t{params.populationSize} * params.dimension;
    s.floats.resize(genes);
    s.fitness.resize(params.populationSize);
    s.chromosomes.resize(genes);
    s.randomCross.resize(genes);
    s.randomMutate.resize(genes);
    s.firstParent.resize(params.dimension);
    s.secondParent.resize(params.dimension);
    s.migrant.resize(params.dimension);
    s.fitnessTable = makeGridFitnessTable(params.min, params.max, params.max_int_value);
}

void drawInitialPopulation(IslandState& s, const GaParameters& params) {
    const std::uint32_t dimension = params.dimension;
    for (std::uint32_t i = 0; i < params.populationSize; ++i) {
        for (std::uint32_t j = 0; j < dimension; ++j) {
            const std::uint32_t index = i * dimension + j;
            const auto q = static_cast<float>(rand15() / 32767.0);
            s.chromosomes[index] = static_cast<std::uint32_t>(q * params.max_int_value);
            s.randomCross[index] = rand15();
            s.randomMutate[index] = rand15() % (dimension + 1);
        }
        const std::uint32_t row = i * dimension;
        decodeGenes(&s.chromosomes[row], &s.floats[row], dimension, params.min, params.max,
                    params.max_int_value);
        s.fitness[i] = rastriginFitness(&s.floats[row], dimension);
    }
    copyGenes(&s.chromosomes[0], s.firstParent.data(), dimension);
    copyGenes(&s.chromosomes[dimension], s.secondParent.data(), dimension);
    s.firstValue = s.fitness[0];
    s.secondValue = s.fitness[1];
}

void openIslandDevice(IslandState& s, const GaParameters& params, int rank) {
    s.device = openClDevice(rank, 0);
    if (s.device.failed) return;
    createBuffers(s, params);
    if (s.device.failed) return;
    uploadInitialData(s, params);
    s.program = buildKernels(s.device, s.source, {"crossover", "calculateFloats", "mutation"});
    if (s.device.failed) return;
    bindKernelArguments(s);
    s.global_work_size[0] = std::size_t{params.populationSize} * params.dimension;
    s.global_work_size[1] = 0;
    s.global_work_size[2] = 0;
    checkCl(s.device, clFinish(s.device.command_queue), "clFinish");
}

bool prepareIsland(IslandState& s, const GaParameters& params, int rank, std::uint32_t seed,
                   const char* kernelFile) {
    std::printf("Running OpenCL platform code\n");
    allocateHostArrays(s, params);
    s.source = loadKernelSource(kernelFile);
    if (!s.source.loaded) return false;
    seedRand15(seed);
    drawInitialPopulation(s, params);
    openIslandDevice(s, params, rank);
    return !s.device.failed;
}

void awaitStart(const GaParameters& params, float firstValue) {
    sendValue(params.serverRank, TAG_START, firstValue);
    while (!hasMessage(params.serverRank, TAG_START)) {
    }
}
