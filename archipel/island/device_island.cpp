/*
 * Runs an island's OpenCL side from program source to teardown. loadSource comes first, because
 * open builds the kernels from the text it assembled; finishSetUp then waits for the queued set-up
 * work. In each generation kernels are launched without waiting, and readBackGeneration queues the
 * reads and blocks on the last one. OpenCL failures are kept in device.failed, which open checks
 * between its steps and DeviceBreeder reports through failed().
 */
#include "archipel/island/device_island.h"

#include <cstdio>

#include "archipel/island/fitness_evaluator.h"
#include "archipel/island/island_buffers.h"
#include "archipel/island/island_state.h"
#include "archipel/island/kernel_options.h"
#include "archipel/island/user_fitness_source.h"
#include "common/device_inventory.h"

namespace {

// With blocking false the call returns before data is filled, so data must stay allocated and
// untouched until a later wait on the queue.
void readBack(ClDevice& device, cl_mem buffer, cl_bool blocking, std::size_t bytes, void* data) {
    checkCl(device,
            clEnqueueReadBuffer(device.command_queue, buffer, blocking, 0, bytes, data, 0, nullptr,
                                nullptr),
            "clEnqueueReadBuffer");
}

}  // namespace

bool DeviceIsland::loadSource(const GaParameters& params, int rank, const char* kernelFile,
                              ProgramParts parts) {
    source = loadKernelSource(kernelFile);
    if (!source.loaded) return false;
    // parts is this function's own copy, so the caller's stays as it was.
    parts.fitnessPath = params.fitnessFile;
    return assembleProgramSource(source, parts, rank);
}

bool DeviceIsland::open(const IslandState& state, const GaParameters& params, int rank,
                        const DevicePick* pick, std::FILE* platformNameTo,
                        const std::vector<const char*>& kernelNames) {
    // Set before anything can fail, so that release after a half-finished open goes through
    // closeClDevice and not the branch for a device never opened.
    opened_ = true;
    device = openClDevice(rank, 0, pick, platformNameTo);
    if (device.failed) return false;
    if (params.verbose) {
        std::fprintf(stderr, "rank %d: %s\n", rank,
                     describeOpenedDevice(device.platformIndex, device.platform, device.deviceIndex,
                                          device.device_id)
                         .c_str());
    }
    const MirrorSources from{state, random, params};
    createIslandBuffers(device, evaluation, from, buffers);
    if (device.failed) return false;
    uploadInitialBuffers(device, evaluation, from, buffers);
    program = buildKernels(device, source, kernelNames, kernelBuildOptions(params));
    if (device.failed) {
        // The program then contains the user's source too, so the build may have failed because of
        // it.
        if (evaluation == Evaluation::device) {
            reportUserFitnessBuildFailure(params.fitnessFile, rank);
        }
        return false;
    }
    bindIslandBuffers(device, evaluation, program, buffers);
    // One work item per gene: a population of 100 with dimension 20 gives 2000. Widened before
    // multiplying so that the product is not cut to 32 bits.
    global_work_size[0] = std::size_t{params.populationSize} * params.dimension;
    global_work_size[1] = 0;
    global_work_size[2] = 0;
    return true;
}

void DeviceIsland::finishSetUp() {
    checkCl(device, clFinish(device.command_queue), "clFinish");
}

void DeviceIsland::launch(IslandKernel kernel) {
    launchOver(kernel, global_work_size[0]);
}

// kernel indexes program.kernels directly, so it relies on the order of the names given to open.
// The null local size leaves the work-group size to the OpenCL implementation.
void DeviceIsland::launchOver(std::size_t kernel, std::size_t workItems) {
    checkCl(device,
            clEnqueueNDRangeKernel(device.command_queue, program.kernels[kernel], 1, nullptr,
                                   &workItems, nullptr, 0, nullptr, nullptr),
            "clEnqueueNDRangeKernel");
}

// Sizes the random arrays at construction, so the initial draw has somewhere to write before the
// device is opened.
DeviceBreeder::DeviceBreeder(const GaParameters& params) : island_(evaluationOf(params)) {
    allocateRandomValues(island_.random, params);
}

void DeviceIsland::readBackGeneration(IslandState& state) {
    if (evaluation == Evaluation::device) {
        // One work item per individual, queued ahead of the reads so that they fetch this
        // generation's fitness.
        launchFitness(static_cast<std::uint32_t>(state.fitness.size()));
    }
    // Does not block: the genes are complete only once the blocking read queued after it returns,
    // in either branch below.
    readBack(device, buffers[chromosomesBuffer], CL_FALSE, bytesOf(state.chromosomes),
             state.chromosomes.data());
    if (evaluation == Evaluation::device) {
        readBack(device, buffers[fitnessBuffer], CL_TRUE, bytesOf(state.fitness),
                 state.fitness.data());
        // Has to follow the blocking read, since it works on the host's copy. state.floats is not
        // refreshed on this path.
        countNaNAsWorst(state.fitness.data(), state.fitness.size());
        return;
    }
    readBack(device, buffers[memoryBuffer], CL_TRUE, bytesOf(state.floats), state.floats.data());
}

void DeviceIsland::release(std::vector<TeardownStep>* trace) {
    // Makes a second call harmless, as when the destructor runs after an explicit release.
    if (released_) return;
    released_ = true;
    if (!opened_) {
        freeKernelSource(source);
        return;
    }
    std::vector<cl_mem> handles = islandBufferHandlesToRelease(evaluation, buffers);
    handles.insert(handles.end(), sequenceBuffers.begin(), sequenceBuffers.end());
    closeClDevice(device, program, handles, source, trace);
}

Evaluation evaluationOf(const GaParameters& params) {
    return params.fitnessFile.empty() ? Evaluation::host : Evaluation::device;
}

// launch uses the IslandKernel value as an index into the built kernels, so reordering these names
// would run the wrong one. evaluateFitness goes last, which keeps the other three in place with or
// without it.
std::vector<const char*> islandKernelNames(Evaluation evaluation) {
    std::vector<const char*> names = {"crossover", "calculateFloats", "mutation"};
    if (evaluation == Evaluation::device) names.push_back("evaluateFitness");
    return names;
}

void allocateRandomValues(RandomValues& random, const GaParameters& params) {
    // One entry per gene, the same count as open's global_work_size[0].
    const std::size_t genes = std::size_t{params.populationSize} * params.dimension;
    random.masks.resize(genes);
    random.mutationValues.resize(genes);
}
