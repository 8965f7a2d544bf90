// What the device breeders share: the island's OpenCL device with its
// program source, program, kernels and buffers (island_buffers.h), the
// random values the standard sequence uploads, and the reads that end a
// generation. It owns every device object it holds and releases them when it
// is destroyed, in the order every device island has: kernels, program,
// buffers (the island's, then the sequence's own), queue, context.
#pragma once

#include <CL/cl.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/breeder.h"
#include "archipel/island/island_kernels.h"
#include "archipel/island/program_source.h"
#include "common/cl_device.h"

struct IslandState;

class DeviceIsland {
public:
    explicit DeviceIsland(Evaluation where) : evaluation(where) {}
    DeviceIsland(const DeviceIsland&) = delete;
    DeviceIsland& operator=(const DeviceIsland&) = delete;
    ~DeviceIsland() { release(); }

    // Reads the kernel file and makes the program source of it
    // (assembleProgramSource) with the sequence's own kernel when it has one
    // (parts' sequence fields) and the user fitness when the run has one.
    // False, after saying why on standard error, when the island cannot run.
    bool loadSource(const GaParameters& params, int rank, const char* kernelFile,
                    ProgramParts parts = {});

    // Opens the device for rank (the picked one when a device option chose
    // it, see device_choice.h; its platform's name to platformNameTo, see
    // openClDevice), says which with --verbose, creates and fills
    // its buffers, builds the kernels named (the island's kernels first, in
    // IslandKernel order) for the run's gene width and binds the island's
    // kernel arguments. Failures are reported on standard error and leave
    // device.failed set; returns false when they left no program to go on
    // with (no device, no buffers, a failed build).
    bool open(const IslandState& state, const GaParameters& params, int rank,
              const DevicePick* pick, std::FILE* platformNameTo,
              const std::vector<const char*>& kernelNames);

    // Drains the queue; the last step of a set-up.
    void finishSetUp();

    // Launches an island kernel over global_work_size.
    void launch(IslandKernel kernel);

    // Launches the kernel at that place among the program's kernels over a
    // one-dimensional range of workItems.
    void launchOver(std::size_t kernel, std::size_t workItems);

    // Runs evaluateFitness over the first rows rows of the device's decoded
    // population, into the device's fitness buffer. Does not wait.
    void launchFitness(std::uint32_t rows) { launchOver(fitnessKernel, rows); }

    // The reads that end a generation: with a user fitness evaluateFitness
    // runs first and the fitness comes back in place of the decoded
    // population, which the host then does not evaluate. The genes come back
    // with them, so that selection copies the rows whose fitness it compares.
    // The final blocking read is the generation's only wait.
    void readBackGeneration(IslandState& state);

    // Releases every device object (nothing when the device was never
    // opened) and the source text; the destructor does it otherwise. With a
    // trace, every call made is recorded in it (closeClDevice).
    void release(std::vector<TeardownStep>* trace = nullptr);

    ClDevice device;
    KernelSource source;
    ClProgram program;  // the island's kernels, in IslandKernel order, then the sequence's own
    const Evaluation evaluation;
    IslandBufferHandles buffers{};
    std::vector<cl_mem> sequenceBuffers;  // a sequence's own, released after the island's
    std::size_t global_work_size[3] = {0, 0, 0};
    RandomValues random;  // the masks and mutation values the buffers mirror

private:
    bool opened_ = false;
    bool released_ = false;
};

// What every device breeder is beside its own sequence: a breeder on a
// device island whose initial masks and mutation values it keeps, which
// fails when the device does, and whose population a user fitness evaluates
// on the device with the breeding.
class DeviceBreeder : public Breeder {
public:
    explicit DeviceBreeder(const GaParameters& params);

    RandomValues* initialRandomValues() override { return &island_.random; }
    bool takeBredFitness(IslandState&) override { return island_.evaluation == Evaluation::device; }
    bool failed() const override { return island_.device.failed; }
    DeviceIsland* device() override { return &island_; }

protected:
    DeviceIsland island_;
};

// Where a run evaluates its population: on the device with a user fitness
// (GaParameters::fitnessFile).
Evaluation evaluationOf(const GaParameters& params);

// The kernels a device island builds, in IslandKernel order.
std::vector<const char*> islandKernelNames(Evaluation evaluation);

// Allocates the arrays of random values for the run's population.
void allocateRandomValues(RandomValues& random, const GaParameters& params);
