// The island's kernels one by one, timed by the driver's profiling events
// (start to end of each launch), on the island's default sizes (256 x 20
// work-items) or on the sizes given.
//
//   kernel_profile_bench [population dimension [launches [kernel-file]]]
//
// Prints the median and the lowest time of each kernel over the launches:
// crossover, mutation and calculateFloats, then the fused sequence's
// breedGeneration that does the three in one launch.
// POCL_DEVICES=basic measures PoCL's basic device.

#include <CL/cl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/fused_breeding.h"
#include "archipel/island/kernel_options.h"
#include "archipel/island/program_source.h"
#include "common/cl_device.h"
#include "tests/support/island_alone.h"

namespace {

// One kernel to time. The position of an entry in arguments is the kernel's argument index, and
// scalars such as the dimension are passed as one-word buffers, so a single code path sets them
// all.
struct KernelRun {
    const char* name;
    std::vector<std::size_t> size;                      // the NDRange
    std::vector<std::vector<std::uint32_t>> arguments;  // buffer contents, slot by slot
};

// The OpenCL objects that live for the whole run; buffers collects what makeBuffer creates so that
// main can hand them to closeClDevice together.
struct Bench {
    ClDevice device;
    ClProgram program;
    KernelSource source;
    std::vector<cl_mem> buffers;
};

// The contents are copied when the buffer is created, so the vector may go away afterwards. The
// const_cast only satisfies the C signature: nothing is written through the pointer.
cl_mem makeBuffer(Bench& bench, const std::vector<std::uint32_t>& contents) {
    cl_int status = CL_SUCCESS;
    cl_mem created = clCreateBuffer(bench.device.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                    contents.size() * sizeof(std::uint32_t),
                                    const_cast<std::uint32_t*>(contents.data()), &status);
    checkCl(bench.device, status, "clCreateBuffer");
    bench.buffers.push_back(created);
    return created;
}

// Waits for each launch before returning, so launches never overlap. The two timestamps are in
// nanoseconds and leave out time spent queued: 12500 ns between them returns 12.5.
double launchMicroseconds(Bench& bench, cl_kernel kernel, const std::vector<std::size_t>& size) {
    cl_event done = nullptr;
    checkCl(bench.device,
            clEnqueueNDRangeKernel(bench.device.command_queue, kernel,
                                   static_cast<cl_uint>(size.size()), nullptr, size.data(), nullptr,
                                   0, nullptr, &done),
            "clEnqueueNDRangeKernel");
    checkCl(bench.device, clWaitForEvents(1, &done), "clWaitForEvents");
    cl_ulong start = 0, end = 0;
    clGetEventProfilingInfo(done, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr);
    clGetEventProfilingInfo(done, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr);
    clReleaseEvent(done);
    return static_cast<double>(end - start) / 1e3;
}

// Each word joins two draws, one shifted 15 bits up, before masking: a mask of 15 leaves 0 to 15,
// 0x7fff leaves 0 to 32767.
std::vector<std::uint32_t> randomWords(std::size_t count, std::uint32_t bitsMask) {
    std::vector<std::uint32_t> words(count);
    for (auto& word : words) word = ((rand15() << 15) ^ rand15()) & bitsMask;
    return words;
}

// The fused kernel's one input: a random word per gene, then a parent word
// per position.
std::vector<std::uint32_t> fusedWords(std::size_t positions, std::size_t genes) {
    // The gene words must come first, the parent words after them: 256 x 20 gives 5120 gene words,
    // then 20 parent words from index 5120.
    std::vector<std::uint32_t> words = randomWords(genes, 0x8000ffffu);
    const std::vector<std::uint32_t> parents = randomWords(positions, 0x000f000fu);
    words.insert(words.end(), parents.begin(), parents.end());
    return words;
}

// Copies the bit pattern rather than converting the value, since the buffers hold 32-bit words:
// 1.0f becomes 0x3f800000, not 1.
std::vector<std::uint32_t> floatBits(float value) {
    std::uint32_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    __builtin_memcpy(&bits, &value, sizeof bits);
    return {bits};
}

}  // namespace

int main(int argc, char** argv) {
    GaParameters params = makeGaParameters();
    // A population given without a dimension is ignored and the default sizes stay.
    if (argc > 2) {
        params.populationSize = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
        params.dimension = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    }
    const int launches = argc > 3 ? std::atoi(argv[3]) : 500;
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
    const std::size_t genes = std::size_t{params.populationSize} * params.dimension;
    // A fixed seed, set before any input is drawn, repeats the same inputs from run to run.
    seedRand15(1);

    Bench bench;
    bench.source = loadKernelSource(argc > 4 ? argv[4] : ARCHIPEL_KERNEL_FILE);
    // A kernel file given in place of the island's holds the fused kernel too.
    ProgramParts parts;
    // Left empty for a given file, whose own fused kernel would otherwise be defined twice.
    if (argc <= 4) parts = {fusedBreedingKernelText, "fused", "fused_breeding.cl", {}};
    if (!assembleProgramSource(bench.source, parts, 0)) return 1;
    // Without the profiling flag on the queue, the events of launchMicroseconds would carry no
    // timestamps.
    bench.device = openClDevice(0, CL_QUEUE_PROFILING_ENABLE);
    // Vectors built from a count alone are zero-filled. The fused kernel's range is
    // two-dimensional, 20 x 256 by default, yet covers as many work-items as the others' 5120.
    // Braced lists are evaluated left to right, which keeps the order of the draws fixed.
    const std::vector<KernelRun> runs = {
        {"crossover",
         {genes},
         {randomWords(params.dimension, 15),
          randomWords(params.dimension, 15),
          std::vector<std::uint32_t>(genes),
          randomWords(genes, 0x7fff),
          {params.dimension}}},
        {"mutation", {genes}, {randomWords(genes, 15), randomWords(genes, 0x7fff)}},
        {"calculateFloats",
         {genes},
         {randomWords(genes, 15), std::vector<std::uint32_t>(genes), floatBits(params.min),
          floatBits(params.max), floatBits(params.max_int_value)}},
        {fusedKernelName,
         {params.dimension, params.populationSize},
         {fusedWords(params.dimension, genes),
          randomWords(std::size_t{1} << maxGeneBits, 0x3fffffffu),
          std::vector<std::uint32_t>(genes), std::vector<std::uint32_t>(genes)}},
    };
    // Kept in the order of runs, because the loop below pairs kernels[k] with runs[k].
    std::vector<const char*> names;
    for (const KernelRun& run : runs) names.push_back(run.name);
    bench.program = buildKernels(bench.device, bench.source, names, kernelBuildOptions(params));
    if (bench.device.failed) return 1;
    std::printf("kernels: %zu work-items, %d launches each\n", genes, launches);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        cl_kernel kernel = bench.program.kernels[k];
        // Arguments are set once per kernel and not refilled between launches, so a launch starts
        // from whatever the one before left in the buffers.
        for (cl_uint slot = 0; slot < runs[k].arguments.size(); ++slot) {
            cl_mem argument = makeBuffer(bench, runs[k].arguments[slot]);
            // The size passed is that of the cl_mem handle, not of the buffer behind it.
            checkCl(bench.device, clSetKernelArg(kernel, slot, sizeof argument, &argument),
                    "clSetKernelArg");
        }
        std::vector<double> times;
        for (int launch = 0; launch < launches; ++launch) {
            times.push_back(launchMicroseconds(bench, kernel, runs[k].size));
        }
        // Sorting puts the lowest time first; with an even count the median is the upper of the
        // two middle times, index 250 of 500.
        std::sort(times.begin(), times.end());
        std::printf("kernel %-16s median %6.2f us, lowest %6.2f us\n", runs[k].name,
                    times[times.size() / 2], times.front());
    }
    closeClDevice(bench.device, bench.program, bench.buffers, bench.source);
    return 0;
}
