// The island's buffer table: the orders in which the device sees the buffers
// (a default run's OpenCL calls must not change), and the buffers an island
// set up on the real driver gets from it.
#include "archipel/island/island_buffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "tests/island/quiet_prepare.h"
#include "tests/support/island_alone.h"

namespace {

// Checks the table that says which OpenCL buffers an island has and in what order they are
// created, uploaded, bound to kernels and released. Some tests compare that table by buffer name
// with fixed lists and need no device. The others prepare an island, then ask the driver for
// buffer sizes, flags and argument counts, or trace a release and compare its handles with the
// table. A user fitness is tested as an addition to the default orders, first in the table and
// then on an island prepared with it.
const GaParameters params = makeGaParameters();

// Comparing names instead of enumerators keeps the expected lists readable and makes a failure
// print the buffers that differ.
std::vector<std::string> namesOf(const std::vector<IslandBuffer>& buffers) {
    std::vector<std::string> names;
    for (const IslandBuffer buffer : buffers) names.push_back(islandBufferName(buffer));
    return names;
}

// The two parent buffers are created and released but are not in the set-up upload, so that list
// has eight entries where the others have ten. The release order is a list of its own, neither the
// creation order nor its reverse.
TEST(IslandBuffers, AreCreatedUploadedAndReleasedInTheirFixedOrders) {
    struct Case {
        const char* phase;
        std::vector<IslandBuffer> buffers;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"clCreateBuffer",
         islandBuffersInCreationOrder(),
         {"d_chromosomes", "d_firstParent", "d_secondParent", "d_random_cross", "d_random_mutate",
          "d_dimension", "d_min", "d_max", "d_max_int_value", "d_memory"}},
        {"clEnqueueWriteBuffer at set-up",
         islandBuffersInUploadOrder(),
         {"d_random_cross", "d_random_mutate", "d_chromosomes", "d_dimension", "d_min", "d_max",
          "d_max_int_value", "d_memory"}},
        {"clReleaseMemObject",
         islandBuffersInReleaseOrder(),
         {"d_chromosomes", "d_memory", "d_min", "d_max", "d_random_cross", "d_random_mutate",
          "d_firstParent", "d_secondParent", "d_dimension", "d_max_int_value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        // Whole lists are compared, so a missing, extra or swapped buffer each fails the phase it
        // belongs to.
        EXPECT_EQ(namesOf(c.buffers), c.expected);
    }
}

TEST(IslandBuffers, ArgumentsAreBoundKernelByKernelSlotBySlot) {
    struct Binding {
        IslandKernel kernel;
        cl_uint slot;
        std::string buffer;
        bool operator==(const Binding&) const = default;
    };
    std::vector<Binding> bound;
    // The entries are taken in table order, so the test fixes the sequence of the bindings as well
    // as their content.
    for (const KernelArgument& argument : islandKernelArguments()) {
        bound.push_back({argument.kernel, argument.slot, islandBufferName(argument.buffer)});
    }
    // Slots restart at 0 for each kernel: five for crossover, five for the float calculation and
    // two for mutation, twelve bindings in all.
    const std::vector<Binding> expected = {
        {crossoverKernel, 0, "d_firstParent"},  {crossoverKernel, 1, "d_secondParent"},
        {crossoverKernel, 2, "d_chromosomes"},  {crossoverKernel, 3, "d_random_cross"},
        {crossoverKernel, 4, "d_dimension"},    {calculateFloatsKernel, 0, "d_chromosomes"},
        {calculateFloatsKernel, 1, "d_memory"}, {calculateFloatsKernel, 2, "d_min"},
        {calculateFloatsKernel, 3, "d_max"},    {calculateFloatsKernel, 4, "d_max_int_value"},
        {mutationKernel, 0, "d_chromosomes"},   {mutationKernel, 1, "d_random_mutate"},
    };
    // A fatal check, because the loop below indexes both lists up to the expected size.
    ASSERT_EQ(bound.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "binding " << k << ": " << expected[k].buffer);
        EXPECT_EQ(bound[k].kernel, expected[k].kernel);
        EXPECT_EQ(bound[k].slot, expected[k].slot);
        EXPECT_EQ(bound[k].buffer, expected[k].buffer);
    }
}

// A user fitness adds d_fitness after every other buffer (never uploaded: the
// device writes it) and the evaluateFitness kernel's arguments after the
// others'; what comes before is a default run's, unchanged.
TEST(IslandBuffers, AUserFitnessAddsTheFitnessBufferAfterTheOthers) {
    // Takes the default order and appends the one extra name, so the expectations follow the
    // default lists and only the position of the addition is fixed here.
    const auto withFitness = [](std::vector<IslandBuffer> buffers) {
        std::vector<std::string> names = namesOf(buffers);
        names.push_back("d_fitness");
        return names;
    };
    EXPECT_EQ(namesOf(islandBuffersInCreationOrder(Evaluation::device)),
              withFitness(islandBuffersInCreationOrder()));
    // The upload order is expected without the extra name, unlike the creation and release orders
    // around it.
    EXPECT_EQ(namesOf(islandBuffersInUploadOrder(Evaluation::device)),
              namesOf(islandBuffersInUploadOrder()));
    EXPECT_EQ(namesOf(islandBuffersInReleaseOrder(Evaluation::device)),
              withFitness(islandBuffersInReleaseOrder()));
    const std::vector<KernelArgument> host = islandKernelArguments();
    const std::vector<KernelArgument> device = islandKernelArguments(Evaluation::device);
    // The size must hold before the loops read up to three entries past the default arguments.
    ASSERT_EQ(device.size(), host.size() + 3);
    for (std::size_t k = 0; k < host.size(); ++k) {
        EXPECT_EQ(device[k].kernel, host[k].kernel);
        EXPECT_EQ(device[k].slot, host[k].slot);
        EXPECT_EQ(device[k].buffer, host[k].buffer);
    }
    const char* fitnessArguments[] = {"d_memory", "d_fitness", "d_dimension"};
    for (cl_uint slot = 0; slot < 3; ++slot) {
        // The added arguments follow the default ones: with twelve of those, slots 0, 1 and 2 are
        // entries 12, 13 and 14.
        const KernelArgument& argument = device[host.size() + slot];
        EXPECT_EQ(argument.kernel, fitnessKernel);
        EXPECT_EQ(argument.slot, slot);
        EXPECT_EQ(islandBufferName(argument.buffer), std::string(fitnessArguments[slot]));
    }
}

// An island prepared on the real driver with the real kernels.
class PreparedIsland : public testing::Test {
protected:
    void SetUp() override {
        const QuietPreparation prepared = prepareIslandQuietly(state, params, 5);
        // A fatal failure here makes GoogleTest skip the test body, so no test queries an island
        // that was not prepared.
        ASSERT_TRUE(prepared.ok) << prepared.err;
    }

    void TearDown() override {
        // GoogleTest runs TearDown even after a failed SetUp, so the context is tested first and
        // an island without one is left alone.
        if (deviceOf(state).device.context) tearDownIsland(state);
    }

    IslandState state;
};

TEST_F(PreparedIsland, BuffersHaveTheSizesAndFlagsOfTheirHostData) {
    // Widened before the multiplication, so the product is computed in size_t and not in the
    // parameters' narrower type.
    const std::size_t genes = std::size_t{params.populationSize} * params.dimension;
    struct Case {
        IslandBuffer buffer;
        std::size_t bytes;
        cl_mem_flags flags;
    };
    // The population, masks, mutation values and decoded floats need one element per gene of all
    // rows, each parent only one row, and the scalars a single value of the parameter's own type.
    const Case cases[] = {
        {chromosomesBuffer, sizeof(Gene) * genes, CL_MEM_READ_WRITE},
        {firstParentBuffer, sizeof(Gene) * params.dimension, CL_MEM_READ_ONLY},
        {secondParentBuffer, sizeof(Gene) * params.dimension, CL_MEM_READ_ONLY},
        {randomCrossBuffer, sizeof(std::uint32_t) * genes, CL_MEM_READ_WRITE},
        {randomMutateBuffer, sizeof(std::uint32_t) * genes, CL_MEM_READ_WRITE},
        {dimensionBuffer, sizeof params.dimension, CL_MEM_READ_ONLY},
        {minBuffer, sizeof params.min, CL_MEM_READ_ONLY},
        {maxBuffer, sizeof params.max, CL_MEM_READ_ONLY},
        {maxIntValueBuffer, sizeof params.max_int_value, CL_MEM_READ_ONLY},
        {memoryBuffer, sizeof(float) * genes, CL_MEM_READ_WRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(islandBufferName(c.buffer));
        // Starting from zero gives the comparisons below a defined value even when a query fails,
        // since the failed status does not end the test.
        std::size_t bytes = 0;
        cl_mem_flags flags = 0;
        EXPECT_EQ(clGetMemObjectInfo(deviceOf(state).buffers[c.buffer], CL_MEM_SIZE, sizeof bytes,
                                     &bytes, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(clGetMemObjectInfo(deviceOf(state).buffers[c.buffer], CL_MEM_FLAGS, sizeof flags,
                                     &flags, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(flags, c.flags);
    }
}

// A kernel argument left out of the table would stay unbound and fail the
// launch; one too many would fail its clSetKernelArg.
TEST_F(PreparedIsland, EveryKernelArgumentIsBoundOnce) {
    // One counter per default kernel, indexed by the kernel's enumerator.
    std::vector<cl_uint> argumentsInTable(islandKernelCount, 0);
    for (const KernelArgument& argument : islandKernelArguments()) {
        ++argumentsInTable[argument.kernel];
    }
    for (std::size_t kernel = 0; kernel < islandKernelCount; ++kernel) {
        SCOPED_TRACE(testing::Message() << "kernel " << kernel);
        cl_uint arguments = 0;
        EXPECT_EQ(clGetKernelInfo(deviceOf(state).program.kernels[kernel], CL_KERNEL_NUM_ARGS,
                                  sizeof arguments, &arguments, nullptr),
                  CL_SUCCESS);
        // Only the number per kernel is compared with the driver; which buffer takes which slot is
        // fixed by the binding test above.
        EXPECT_EQ(argumentsInTable[kernel], arguments);
    }
}

TEST_F(PreparedIsland, TeardownReleasesEveryBufferInReleaseOrder) {
    // The handles are copied before the release, so the expectation does not depend on what the
    // release leaves in the array.
    std::vector<const void*> expected;
    for (const IslandBuffer buffer : islandBuffersInReleaseOrder()) {
        expected.push_back(deviceOf(state).buffers[buffer]);
    }
    std::vector<TeardownStep> trace;
    deviceOf(state).release(&trace);
    std::vector<const void*> released;
    for (const TeardownStep& step : trace) {
        // The trace can hold the release of other objects too, so only the steps for memory
        // objects are kept, in the order they ran.
        if (step.call == "clReleaseMemObject") released.push_back(step.handle);
    }
    EXPECT_EQ(released, expected);
    // Both lists above would be equally short if the release order lacked a buffer; the count
    // catches that.
    EXPECT_EQ(released.size(), std::size_t{islandBufferCount});
    EXPECT_FALSE(state.breeder->failed());
}

TEST(IslandBuffers, AUserFitnessIslandBindsAndReleasesItsFitnessBuffer) {
    GaParameters withFitness = params;
    withFitness.fitnessFile = ARCHIPEL_TEST_FITNESS_DIR "/sphere.cl";
    IslandState state;
    const QuietPreparation prepared = prepareIslandQuietly(state, withFitness, 5);
    ASSERT_TRUE(prepared.ok) << prepared.err;
    // Must hold before the fitness kernel is used as an index into the kernels below.
    ASSERT_EQ(deviceOf(state).program.kernels.size(), std::size_t{kernelCountWithFitness});
    cl_uint arguments = 0;
    EXPECT_EQ(clGetKernelInfo(deviceOf(state).program.kernels[fitnessKernel], CL_KERNEL_NUM_ARGS,
                              sizeof arguments, &arguments, nullptr),
              CL_SUCCESS);
    // Matches the three bindings the table adds: the decoded values, the fitness and the
    // dimension.
    EXPECT_EQ(arguments, 3u);
    std::size_t bytes = 0;
    EXPECT_EQ(clGetMemObjectInfo(deviceOf(state).buffers[fitnessBuffer], CL_MEM_SIZE, sizeof bytes,
                                 &bytes, nullptr),
              CL_SUCCESS);
    // The kernel writes one value per row, so the size goes by the population and not by the
    // number of genes.
    EXPECT_EQ(bytes, sizeof(float) * withFitness.populationSize);
    std::vector<TeardownStep> trace;
    deviceOf(state).release(&trace);
    std::vector<const void*> released;
    for (const TeardownStep& step : trace) {
        if (step.call == "clReleaseMemObject") released.push_back(step.handle);
    }
    // Fatal, because back() on an empty list would be undefined.
    ASSERT_EQ(released.size(), std::size_t{bufferCountWithFitness});
    // The handle is read after the release, so this check relies on the release keeping the
    // handle's value in the array.
    EXPECT_EQ(released.back(), deviceOf(state).buffers[fitnessBuffer]);
    EXPECT_FALSE(state.breeder->failed());
}

}  // namespace
