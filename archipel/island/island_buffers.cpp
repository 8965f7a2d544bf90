/*
 * Creates, fills, binds and releases a device island's OpenCL buffers from one constexpr table
 * with a row per buffer. Creation, upload, binding and release each walk an order derived from
 * that table, taking flags and host data from the row and the cl_mem from the caller's handle
 * array. Compile-time checks prove the numberings gapless, which the run-time searches need
 * because they stop at the first number without a holder. Creation must come first, since the
 * other steps read the handles it stores. A host-evaluated run uses the table without its last
 * row, the fitness buffer.
 */
#include "archipel/island/island_buffers.h"

#include <array>
#include <cstdint>
#include <span>

#include "archipel/island/island_state.h"

namespace {

// The host data a buffer mirrors: the buffer has its size, and the set-up
// upload (for the buffers that have one) writes it.
struct HostBytes {
    // Points into the caller's MirrorSources, not at a copy, so it holds only until the mirrored
    // vector is resized or the source goes away.
    const void* data;
    std::size_t bytes;
};

using HostMirror = HostBytes (*)(const MirrorSources&);

// Lies far above the real upload steps, so the search in buffersByStep ends long before counting
// up to it.
constexpr std::uint32_t notUploaded = UINT32_MAX;
// Negative, so it equals no slot number when islandKernelArguments counts up from 0.
constexpr int notAnArgument = -1;

// Steps and slots are independent zero-based numberings of the same buffer: d_chromosomes is
// uploaded at step 2, released at step 0, and is argument 2 of crossover but argument 0 of
// calculateFloats and mutation.
struct IslandBufferSpec {
    IslandBuffer buffer;
    const char* name;
    cl_mem_flags flags;
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // constexpr. Creation and upload each call the mirror afresh and see the sources as they are
    // at that moment.
    HostMirror mirror;
    std::uint32_t uploadStep;                       // place among the set-up writes, or notUploaded
    std::uint32_t releaseStep;                      // place in the teardown
    std::array<int, kernelCountWithFitness> slots;  // slot in each kernel, or notAnArgument
};

// Takes a reference because the returned address outlives the call; a temporary passed here would
// leave data dangling.
template <typename T>
HostBytes bytesOfValue(const T& value) {
    return {&value, sizeof value};
}

// Measures the current elements, so an array not yet resized gives 0 bytes, a size clCreateBuffer
// rejects.
template <typename T>
HostBytes bytesOfArray(const std::vector<T>& array) {
    return {array.data(), bytesOf(array)};
}

constexpr int none = notAnArgument;

// In creation order, which is also the order of IslandBuffer. Slots are given
// for crossover, calculateFloats, mutation and evaluateFitness, in this order. The parent
// buffers are not uploaded at set-up: every generation writes them before its
// launches.
constexpr std::array<IslandBufferSpec, bufferCountWithFitness> islandBufferTable = {{
    {.buffer = chromosomesBuffer,
     .name = "d_chromosomes",
     .flags = CL_MEM_READ_WRITE,
     .mirror = [](const MirrorSources& from) { return bytesOfArray(from.state.chromosomes); },
     .uploadStep = 2,
     .releaseStep = 0,
     .slots = {2, 0, 0, none}},
    {.buffer = firstParentBuffer,
     .name = "d_firstParent",
     .flags = CL_MEM_READ_ONLY,
     .mirror = [](const MirrorSources& from) { return bytesOfArray(from.state.firstParent); },
     .uploadStep = notUploaded,
     .releaseStep = 6,
     .slots = {0, none, none, none}},
    {.buffer = secondParentBuffer,
     .name = "d_secondParent",
     .flags = CL_MEM_READ_ONLY,
     .mirror = [](const MirrorSources& from) { return bytesOfArray(from.state.secondParent); },
     .uploadStep = notUploaded,
     .releaseStep = 7,
     .slots = {1, none, none, none}},
    {.buffer = randomCrossBuffer,
     .name = "d_random_cross",
     .flags = CL_MEM_READ_WRITE,
     .mirror = [](const MirrorSources& from) { return bytesOfArray(from.random.masks); },
     .uploadStep = 0,
     .releaseStep = 4,
     .slots = {3, none, none, none}},
    {.buffer = randomMutateBuffer,
     .name = "d_random_mutate",
     .flags = CL_MEM_READ_WRITE,
     .mirror = [](const MirrorSources& from) { return bytesOfArray(from.random.mutationValues); },
     .uploadStep = 1,
     .releaseStep = 5,
     .slots = {none, none, 1, none}},
    {.buffer = dimensionBuffer,
     .name = "d_dimension",
     .flags = CL_MEM_READ_ONLY,
     .mirror = [](const MirrorSources& from) { return bytesOfValue(from.params.dimension); },
     .uploadStep = 3,
     .releaseStep = 8,
     .slots = {4, none, none, 2}},
    {.buffer = minBuffer,
     .name = "d_min",
     .flags = CL_MEM_READ_ONLY,
     .mirror = [](const MirrorSources& from) { return bytesOfValue(from.params.min); },
     .uploadStep = 4,
     .releaseStep = 2,
     .slots = {none, 2, none, none}},
    {.buffer = maxBuffer,
     .name = "d_max",
     .flags = CL_MEM_READ_ONLY,
     .mirror = [](const MirrorSources& from) { return bytesOfValue(from.params.max); },
     .uploadStep = 5,
     .releaseStep = 3,
     .slots = {none, 3, none, none}},
    {.buffer = maxIntValueBuffer,
     .name = "d_max_int_value",
     .flags = CL_MEM_READ_ONLY,
     .mirror = [](const MirrorSources& from) { return bytesOfValue(from.params.max_int_value); },
     .uploadStep = 6,
     .releaseStep = 9,
     .slots = {none, 4, none, none}},
    {.buffer = memoryBuffer,
     .name = "d_memory",
     .flags = CL_MEM_READ_WRITE,
     .mirror = [](const MirrorSources& from) { return bytesOfArray(from.state.floats); },
     .uploadStep = 7,
     .releaseStep = 1,
     .slots = {none, 1, none, 0}},
    {.buffer = fitnessBuffer,
     .name = "d_fitness",
     .flags = CL_MEM_READ_WRITE,
     .mirror = [](const MirrorSources& from) { return bytesOfArray(from.state.fitness); },
     .uploadStep = notUploaded,
     .releaseStep = 10,
     .slots = {none, none, none, 1}},
}};

// specOf indexes the table by enum value, so a misplaced row would silently describe another
// buffer. A row forgotten at the end is caught too: it would be zero-initialised, and its buffer 0
// differs from its row number.
constexpr bool rowsFollowTheEnum() {
    for (std::size_t row = 0; row < islandBufferTable.size(); ++row) {
        if (islandBufferTable[row].buffer != row) return false;
    }
    return true;
}

// Steps 0..n-1 each taken by exactly one buffer, where n is the number of
// buffers that take part (those whose step is not skip).
template <typename StepOf>
constexpr bool stepsAreAnOrder(StepOf stepOf, std::uint64_t skip) {
    // With as many steps as takers and exactly one holder per step, no taker is left over to hold
    // a duplicate or a step past the end. Steps 0, 1 and 3 give taking = 3, step 2 has no holder,
    // and the result is false.
    std::size_t taking = 0;
    for (const IslandBufferSpec& spec : islandBufferTable) {
        if (static_cast<std::uint64_t>(stepOf(spec)) != skip) ++taking;
    }
    for (std::size_t step = 0; step < taking; ++step) {
        std::size_t holders = 0;
        for (const IslandBufferSpec& spec : islandBufferTable) {
            if (static_cast<std::uint64_t>(stepOf(spec)) == step) ++holders;
        }
        if (holders != 1) return false;
    }
    return true;
}

// A skip value that no step takes: every buffer must have a step.
constexpr std::uint64_t skipsNone = UINT64_MAX;

constexpr bool argumentSlotsAreContiguous() {
    for (std::size_t kernel = 0; kernel < kernelCountWithFitness; ++kernel) {
        const auto slotIn = [kernel](const IslandBufferSpec& spec) { return spec.slots[kernel]; };
        // The slot and the skip value are both widened from int, so -1 becomes UINT64_MAX on
        // either side and buffers the kernel does not take drop out of the count.
        if (!stepsAreAnOrder(slotIn, static_cast<std::uint64_t>(notAnArgument))) return false;
    }
    return true;
}

static_assert(rowsFollowTheEnum(), "the table lists the buffers in IslandBuffer order");
static_assert(stepsAreAnOrder([](const IslandBufferSpec& spec) { return spec.releaseStep; },
                              skipsNone),
              "every buffer has its own place in the teardown");
// Eight of the eleven rows take part, with steps 0 to 7; both parents and the fitness buffer are
// notUploaded.
static_assert(stepsAreAnOrder([](const IslandBufferSpec& spec) { return spec.uploadStep; },
                              notUploaded),
              "the uploaded buffers have one place each among the set-up writes");
static_assert(argumentSlotsAreContiguous(),
              "each kernel's arguments take the slots 0..n-1 once each");

// A host run drops the fitness row. Because that row holds the last step, 10, the other ten keep 0
// to 9 without a gap; a gap would end buffersByStep early and leave the buffers behind it out of
// the teardown.
static_assert(islandBufferTable[fitnessBuffer].releaseStep == islandBufferCount,
              "the fitness buffer is released after the buffers of every run");

// A direct index, correct only because rowsFollowTheEnum holds; the count bufferCountWithFitness
// is itself out of range.
const IslandBufferSpec& specOf(IslandBuffer buffer) {
    return islandBufferTable[buffer];
}

// The rows of the table a run has: the fitness buffer only when its
// population is evaluated on the device.
std::span<const IslandBufferSpec> tableOf(Evaluation evaluation) {
    // The fitness row is last in the table, so a prefix is enough to leave it out. The span refers
    // to the static table and stays valid after the return.
    const std::size_t rows =
        evaluation == Evaluation::device ? bufferCountWithFitness : islandBufferCount;
    return std::span<const IslandBufferSpec>(islandBufferTable).first(rows);
}

// Must agree with tableOf: evaluateFitness takes the fitness buffer in slot 1, a row that a host
// run lacks.
std::size_t kernelCountOf(Evaluation evaluation) {
    return evaluation == Evaluation::device ? kernelCountWithFitness : islandKernelCount;
}

// The member pointer selects the numbering, and the run's rows are searched once per step. The
// first step without a holder ends the list: uploads end at 8, releases at 10 in a host run and at
// 11 in a device run.
std::vector<IslandBuffer> buffersByStep(std::uint32_t IslandBufferSpec::*step,
                                        Evaluation evaluation) {
    std::vector<IslandBuffer> ordered;
    for (std::uint32_t next = 0;; ++next) {
        const IslandBufferSpec* found = nullptr;
        for (const IslandBufferSpec& spec : tableOf(evaluation)) {
            if (spec.*step == next) found = &spec;
        }
        if (!found) return ordered;
        ordered.push_back(found->buffer);
    }
}

}  // namespace

const char* islandBufferName(IslandBuffer buffer) {
    return specOf(buffer).name;
}

std::vector<IslandBuffer> islandBuffersInCreationOrder(Evaluation evaluation) {
    std::vector<IslandBuffer> ordered;
    for (const IslandBufferSpec& spec : tableOf(evaluation)) ordered.push_back(spec.buffer);
    return ordered;
}

std::vector<IslandBuffer> islandBuffersInUploadOrder(Evaluation evaluation) {
    return buffersByStep(&IslandBufferSpec::uploadStep, evaluation);
}

std::vector<IslandBuffer> islandBuffersInReleaseOrder(Evaluation evaluation) {
    return buffersByStep(&IslandBufferSpec::releaseStep, evaluation);
}

// Tries slots 0, 1, 2 and so on for each kernel. Crossover yields first parent, second parent,
// chromosomes, random cross and dimension. A host run gives 5 + 5 + 2 = 12 arguments; a device run
// adds 3 for evaluateFitness.
std::vector<KernelArgument> islandKernelArguments(Evaluation evaluation) {
    std::vector<KernelArgument> arguments;
    for (std::size_t kernel = 0; kernel < kernelCountOf(evaluation); ++kernel) {
        for (int slot = 0;; ++slot) {
            const IslandBufferSpec* found = nullptr;
            for (const IslandBufferSpec& spec : tableOf(evaluation)) {
                if (spec.slots[kernel] == slot) found = &spec;
            }
            // Slots are contiguous, so the first miss is the end of this kernel's arguments.
            if (!found) break;
            arguments.push_back(
                {static_cast<IslandKernel>(kernel), static_cast<cl_uint>(slot), found->buffer});
        }
    }
    return arguments;
}

// Only allocates: the host pointer is null, so a buffer's contents are undefined until a write or
// a kernel fills it.
void createIslandBuffers(ClDevice& device, Evaluation evaluation, const MirrorSources& from,
                         IslandBufferHandles& buffers) {
    for (const IslandBuffer buffer : islandBuffersInCreationOrder(evaluation)) {
        const IslandBufferSpec& spec = specOf(buffer);
        cl_int status = CL_SUCCESS;
        buffers[buffer] =
            clCreateBuffer(device.context, spec.flags, spec.mirror(from).bytes, nullptr, &status);
        checkCl(device, status, "clCreateBuffer");
    }
}

// CL_TRUE makes each write return only once the host data has been read, so the caller may change
// the arrays afterwards. The handles must have been created for the same evaluation.
void uploadInitialBuffers(ClDevice& device, Evaluation evaluation, const MirrorSources& from,
                          const IslandBufferHandles& buffers) {
    for (const IslandBuffer buffer : islandBuffersInUploadOrder(evaluation)) {
        const HostBytes host = specOf(buffer).mirror(from);
        checkCl(device,
                clEnqueueWriteBuffer(device.command_queue, buffers[buffer], CL_TRUE, 0, host.bytes,
                                     host.data, 0, nullptr, nullptr),
                "clEnqueueWriteBuffer");
    }
}

// OpenCL takes the address of the cl_mem as the argument value. A kernel keeps its arguments
// between launches, so one binding lasts until a buffer is replaced.
void bindIslandBuffers(ClDevice& device, Evaluation evaluation, const ClProgram& program,
                       const IslandBufferHandles& buffers) {
    for (const KernelArgument& argument : islandKernelArguments(evaluation)) {
        checkCl(device,
                clSetKernelArg(program.kernels[argument.kernel], argument.slot, sizeof(cl_mem),
                               &buffers[argument.buffer]),
                "clSetKernelArg");
    }
}

// Releases nothing itself, it only lists the handles. d_chromosomes comes first; the last is
// d_max_int_value in a host run and d_fitness in a device run.
std::vector<cl_mem> islandBufferHandlesToRelease(Evaluation evaluation,
                                                 const IslandBufferHandles& buffers) {
    std::vector<cl_mem> handles;
    for (const IslandBuffer buffer : islandBuffersInReleaseOrder(evaluation)) {
        handles.push_back(buffers[buffer]);
    }
    return handles;
}

// No event is requested, so completion shows only through the queue, for example after clFinish.
// The write starts at offset 0, so bytes must not exceed the buffer's size.
void writeNonBlocking(ClDevice& device, cl_mem buffer, std::size_t bytes, const void* data) {
    checkCl(device,
            clEnqueueWriteBuffer(device.command_queue, buffer, CL_FALSE, 0, bytes, data, 0, nullptr,
                                 nullptr),
            "clEnqueueWriteBuffer");
}
