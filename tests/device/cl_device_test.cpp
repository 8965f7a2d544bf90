// The OpenCL device setup against the real driver: source loading, platform
// choice, device opening, program build and teardown.
#include "common/cl_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The process id in the name keeps test programs running at the same time apart. The stream is a
// temporary that is flushed and closed at the end of its statement, so the content is on disk
// before the path is returned.
std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path =
        testing::TempDir() + "cl_device_test_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// A valid program of exactly the given length: a kernel, then comment lines,
// ending in a line end, so that any byte appended to it is code.
std::string programOfLength(std::size_t length) {
    // This line is 47 bytes long, so the length asked for must be at least 47; a smaller one would
    // return these 47 bytes unchanged.
    std::string text = "__kernel void k(__global int* a) { a[0] = 1; }\n";
    while (text.size() < length) {
        // Each round adds at most 80 bytes and never overshoots. For 1048576 bytes, 1048529 remain
        // after the kernel: 13106 full lines of 80, then a last one of 49, made of two slashes, 46
        // letters and a line end.
        const std::size_t lineLength = std::min<std::size_t>(length - text.size(), 80);
        // A comment line takes at least three bytes, two slashes and the line end, so a remainder
        // of one or two is filled with bare line ends.
        if (lineLength < 3) {
            text.append(lineLength, '\n');
        } else {
            text += "//" + std::string(lineLength - 3, 'x') + "\n";
        }
    }
    return text;
}

// Asks for the size first, then for the text. The reported size counts the terminating zero, so
// the result is cut at the first zero byte before it can be compared with a plain string.
std::string programSource(cl_program program) {
    std::size_t size = 0;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_SOURCE, 0, nullptr, &size), CL_SUCCESS);
    std::string text(size, '\0');
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_SOURCE, size, text.data(), nullptr), CL_SUCCESS);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The buffer holds names of up to 63 characters and the terminating zero; a longer one makes the
// query fail, which the expectation reports.
std::string kernelName(cl_kernel kernel) {
    char name[64] = {};
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof name, name, nullptr),
              CL_SUCCESS);
    return name;
}

TEST(PlatformIndexForRank, RanksGoRoundThePlatforms) {
    struct Case {
        int rank;
        cl_uint numPlatforms;
        std::uint32_t index;
    };
    // The index is the remainder of rank by platform count: rank 5 of 2 gives 1, rank 4 of 4 wraps
    // to 0. With a single platform the result is 0 for every rank, tried up to the largest 32-bit
    // int.
    const Case cases[] = {
        {5, 2, 1}, {4, 2, 0}, {3, 4, 3}, {4, 4, 0},
        {0, 1, 0}, {1, 1, 0}, {7, 1, 0}, {2147483647, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platformIndexForRank(c.rank, c.numPlatforms), c.index)
            << "rank " << c.rank << " of " << c.numPlatforms << " platforms";
    }
}

TEST(CheckCl, ReportsAFailureWithRankCallAndNameAndKeepsTheMark) {
    ClDevice device;
    device.rank = 3;
    testing::internal::CaptureStderr();
    const bool failureSucceeded = checkCl(device, CL_BUILD_PROGRAM_FAILURE, "clBuildProgram");
    const std::string afterFailure = testing::internal::GetCapturedStderr();
    // The whole line is compared, so the rank taken from the device, the call, the symbolic name,
    // the number and the line end are all fixed by this test.
    EXPECT_EQ(afterFailure, "rank 3: clBuildProgram: CL_BUILD_PROGRAM_FAILURE (-11)\n");
    EXPECT_FALSE(failureSucceeded);
    EXPECT_TRUE(device.failed);

    testing::internal::CaptureStderr();
    const bool successSucceeded = checkCl(device, CL_SUCCESS, "clCreateKernel");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(successSucceeded);
    EXPECT_TRUE(device.failed) << "a later success must not hide the earlier failure";
}

struct SourceSizeCase {
    std::size_t fileSize;
    std::size_t sourceSize;
    std::string reported;  // what the one diagnostic line says; "" for none
};

// One test body runs for every file size listed in the instantiation below.
class LoadKernelSourceOfSize : public testing::TestWithParam<SourceSizeCase> {};

TEST_P(LoadKernelSourceOfSize, ReadsUpToTheCapacityAndSaysWhenItCuts) {
    const SourceSizeCase& c = GetParam();
    std::string content(c.fileSize, '\0');
    // The letters repeat every 26 bytes, so byte 26 is 'a' again. Dropped or shifted bytes
    // therefore show up in the comparison, which a file of one repeated letter would hide.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    const std::string path = writeFile("size_" + std::to_string(c.fileSize), content);

    testing::internal::CaptureStderr();
    KernelSource source = loadKernelSource(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(source.loaded);
    // Stops the test here on a null buffer, because the comparison below reads through the
    // pointer.
    ASSERT_NE(source.source_str, nullptr);
    EXPECT_EQ(source.source_size, c.sourceSize);
    EXPECT_EQ(std::string(source.source_str, source.source_size), content.substr(0, c.sourceSize));
    if (!c.reported.empty()) {
        EXPECT_THAT(err, StartsWith("rank 0: "));  // no MPI here: a job of one
        EXPECT_THAT(err, HasSubstr(path));
        EXPECT_THAT(err, HasSubstr(c.reported));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
        EXPECT_EQ(err, "");
    }
    freeKernelSource(source);
}

// The sizes sit on the edges: an empty file still counts as loaded but is reported, a file of
// exactly the capacity is read silently, and one byte more is cut to the capacity and reported.
INSTANTIATE_TEST_SUITE_P(
    FileSizes, LoadKernelSourceOfSize,
    testing::Values(SourceSizeCase{0, 0, "is empty"}, SourceSizeCase{10, 10, ""},
                    SourceSizeCase{kernelSourceCapacity, kernelSourceCapacity, ""},
                    SourceSizeCase{kernelSourceCapacity + 1, kernelSourceCapacity,
                                   "longer than 1048576 bytes"}),
    [](const testing::TestParamInfo<SourceSizeCase>& param) {
        // GoogleTest accepts only letters, digits and underscores here and needs each name to be
        // unique, so no two cases may share a file size.
        return "bytes_" + std::to_string(param.param.fileSize);
    });

TEST(LoadKernelSource, AnUnreadableFileIsReportedAndLeavesAFreeableBuffer) {
    struct Case {
        std::string path;
        std::string error;
    };
    // The first path fails when it is opened. The second is a folder, which on Linux can be opened
    // for reading and fails only at the read, so both error paths are covered.
    const Case cases[] = {
        {testing::TempDir() + "no-such-folder/VectorAdd.cl", std::strerror(ENOENT)},
        {testing::TempDir(), std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        KernelSource source = loadKernelSource(c.path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(source.loaded);
        // The buffer exists even when nothing was read, so the caller has to free it after a
        // failure as well.
        EXPECT_NE(source.source_str, nullptr);
        EXPECT_EQ(source.source_size, 0u);
        EXPECT_THAT(err, StartsWith("rank 0: cannot read kernel source file "));
        EXPECT_THAT(err, HasSubstr(c.path));
        EXPECT_THAT(err, HasSubstr(c.error));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        freeKernelSource(source);
        // The pointer is reset by the free, which leaves no dangling address in the structure.
        EXPECT_EQ(source.source_str, nullptr);
    }
}

struct OpenedDevice {
    ClDevice device;
    std::string out;
    std::string err;
};

// The device is opened inside the initializer, while both captures are active; the texts can be
// filled in only afterwards, when the captures end. The caller receives the open device and has to
// close it.
OpenedDevice openCapturingOutput(int rank, cl_command_queue_properties properties) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OpenedDevice opened{openClDevice(rank, properties), "", ""};
    opened.out = testing::internal::GetCapturedStdout();
    opened.err = testing::internal::GetCapturedStderr();
    return opened;
}

std::string platformName(cl_platform_id platform) {
    char name[256] = {};
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name, name, nullptr),
              CL_SUCCESS);
    return name;
}

TEST(OpenClDevice, PrintsThePlatformNameAndOpensAProfilingQueueOnTheDefaultDevice) {
    cl_platform_id first = nullptr;
    ASSERT_EQ(clGetPlatformIDs(1, &first, nullptr), CL_SUCCESS);
    // Rank 3 with one platform installed comes round to platform 0.
    auto [device, out, err] = openCapturingOutput(3, CL_QUEUE_PROFILING_ENABLE);

    EXPECT_FALSE(device.failed) << err;
    EXPECT_EQ(device.platform, first);
    EXPECT_EQ(out, platformName(first) + "\n");
    EXPECT_EQ(device.rank, 3);
    EXPECT_NE(device.device_id, nullptr);
    EXPECT_GE(device.ret_num_devices, 1u);
    cl_command_queue_properties properties = 0;
    // The properties are compared as a whole below, so a queue with any additional flag fails as
    // much as one without profiling.
    ASSERT_EQ(clGetCommandQueueInfo(device.command_queue, CL_QUEUE_PROPERTIES, sizeof properties,
                                    &properties, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(properties, static_cast<cl_command_queue_properties>(CL_QUEUE_PROFILING_ENABLE));
    // Default-constructed objects stand for a build that never happened. They are named variables
    // because closeClDevice changes the program and the source it is given.
    KernelSource noSource;
    ClProgram noProgram;
    closeClDevice(device, noProgram, {}, noSource);
    EXPECT_FALSE(device.failed);
}

// POCL_CACHE_DIR set for one test and put back as it was.
class WithCompileCacheFolder : public testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string, since the pointer from getenv may become invalid once
        // the test calls setenv.
        if (const char* value = std::getenv("POCL_CACHE_DIR")) saved = value;
    }
    void TearDown() override {
        if (saved) {
            setenv("POCL_CACHE_DIR", saved->c_str(), 1);
        } else {
            unsetenv("POCL_CACHE_DIR");
        }
    }
    // Empty when the variable was not set at all, which is different from being set to an empty
    // string; TearDown restores either state.
    std::optional<std::string> saved;
};

TEST_F(WithCompileCacheFolder, OneTheDriverCannotUseIsNamedAndNoDeviceIsOpened) {
    // A regular file used as a parent folder makes creation fail whatever the permissions, so the
    // case also holds when the tests run as root.
    const std::string regularFile = writeFile("not_a_folder", "x");
    struct Case {
        std::string folder;
        std::string problem;
    };
    // The second folder is three times a slash and 200 letters, 3 * 201 = 603 characters, which is
    // the number the message must name.
    const Case cases[] = {
        {regularFile + "/kcache", "cannot be created"},
        {"/" + std::string(200, 'c') + "/" + std::string(200, 'c') + "/" + std::string(200, 'c'),
         "is 603 characters long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        setenv("POCL_CACHE_DIR", c.folder.c_str(), 1);
        auto [device, out, err] = openCapturingOutput(2, 0);
        EXPECT_TRUE(device.failed);
        // A null platform and an empty standard output show that the folder is checked before a
        // platform is chosen and its name printed.
        EXPECT_EQ(device.platform, nullptr);
        EXPECT_EQ(device.context, nullptr);
        EXPECT_EQ(device.command_queue, nullptr);
        EXPECT_EQ(out, "");
        EXPECT_THAT(err, StartsWith("rank 2: the OpenCL driver's compile cache folder " + c.folder +
                                    " (POCL_CACHE_DIR) "));
        EXPECT_THAT(err, HasSubstr(c.problem));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// A device opened on the installed driver for the build tests, closed at the
// end unless the test closed it itself.
class BuildOnDevice : public testing::Test {
protected:
    void SetUp() override {
        OpenedDevice opened = openCapturingOutput(0, 0);
        device = opened.device;
        // A fatal failure in SetUp skips the test body, but TearDown still runs and closes
        // whatever context was opened.
        ASSERT_FALSE(device.failed) << opened.err;
    }

    void TearDown() override {
        // closeClDevice sets the context to null, so a test that closed the device itself is
        // recognised here and nothing is released twice.
        if (!device.context) return;
        KernelSource noSource;
        ClProgram noProgram;
        closeClDevice(device, noProgram, {}, noSource);
    }

    // Writes the text to a file and loads it through the real loader. Its messages are captured
    // and dropped, so the notice about an empty file does not appear in the test output. The
    // caller owns the returned buffer.
    KernelSource sourceOf(const std::string& name, const std::string& text) {
        const std::string path = writeFile(name, text);
        testing::internal::CaptureStderr();
        KernelSource source = loadKernelSource(path.c_str());
        (void)testing::internal::GetCapturedStderr();
        return source;
    }

    // Builds on the fixture's device, so a failure stays marked in device.failed for the rest of
    // the test, while buildErr holds only the messages of the latest build.
    ClProgram build(const KernelSource& source, const std::vector<const char*>& names) {
        testing::internal::CaptureStderr();
        ClProgram program = buildKernels(device, source, names);
        buildErr = testing::internal::GetCapturedStderr();
        return program;
    }

    // Lets go of one build and keeps the device for the next.
    static void release(ClProgram& program, KernelSource& source) {
        for (cl_kernel kernel : program.kernels) {
            // A kernel that could not be created leaves a null slot in the list, and there is
            // nothing to release for it.
            if (kernel) clReleaseKernel(kernel);
        }
        if (program.program) clReleaseProgram(program.program);
        freeKernelSource(source);
    }

    ClDevice device;
    std::string buildErr;
};

struct LoadedBytesCase {
    std::string name;
    std::string text;
    std::size_t sourceSize;
};

// Uses WithParamInterface and not TestWithParam, because BuildOnDevice already derives from
// testing::Test and a second such base would be ambiguous.
class BuildLoadedBytes : public BuildOnDevice,
                         public testing::WithParamInterface<LoadedBytesCase> {};

TEST_P(BuildLoadedBytes, OnlyTheLoadedBytesReachTheCompiler) {
    // The files are whole programs of their length; the bytes after them in
    // the buffer are made into code that does not compile, so the build
    // succeeds only if the compiler gets exactly source_size bytes.
    const LoadedBytesCase& c = GetParam();
    KernelSource source = sourceOf(c.name, c.text);
    ASSERT_EQ(source.source_size, c.sourceSize);
    // With the ten-byte file this fills the remaining 1048566 bytes. With the file one byte over
    // the capacity the count is 0 and nothing is written; there the '@' is the file's own last
    // byte, which the loader has to cut off.
    std::memset(source.source_str + source.source_size, '@',
                kernelSourceCapacity - source.source_size);

    // No kernel names are passed, so device.failed depends on the program's creation and build
    // alone.
    ClProgram program = build(source, {});
    EXPECT_FALSE(device.failed) << buildErr;
    EXPECT_EQ(programSource(program.program), c.text.substr(0, c.sourceSize));
    release(program, source);
}

INSTANTIATE_TEST_SUITE_P(
    SourceLengths, BuildLoadedBytes,
    testing::Values(LoadedBytesCase{"ten_bytes", "//comment\n", 10},
                    LoadedBytesCase{"one_byte_over", programOfLength(kernelSourceCapacity) + "@",
                                    kernelSourceCapacity}),
    [](const testing::TestParamInfo<LoadedBytesCase>& param) { return param.param.name; });

TEST_F(BuildOnDevice, KernelsComeInTheOrderOfTheNames) {
    KernelSource source =
        sourceOf("two_kernels", "__kernel void first(void) {}\n__kernel void second(void) {}\n");
    // The names are given in the reverse of the source order, so handles returned in the order of
    // definition would fail the checks.
    ClProgram program = build(source, {"second", "first"});
    ASSERT_FALSE(device.failed) << buildErr;
    ASSERT_EQ(program.kernels.size(), 2u);
    EXPECT_EQ(kernelName(program.kernels[0]), "second");
    EXPECT_EQ(kernelName(program.kernels[1]), "first");
    EXPECT_TRUE(program.kernelsCreated);
    release(program, source);
}

TEST_F(BuildOnDevice, AFailedBuildPrintsItsStatusAndBuildLog) {
    KernelSource source =
        sourceOf("does_not_compile",
                 "__kernel void vecAdd(__global int* mem) { mem[0] = undeclaredOffset; }\n");
    // Kernel creation is still attempted after the failed build, which is why the output is
    // expected to hold both statuses.
    ClProgram program = build(source, {"vecAdd"});
    EXPECT_THAT(buildErr, HasSubstr("rank 0: clBuildProgram: CL_BUILD_PROGRAM_FAILURE (-11)\n"));
    EXPECT_THAT(buildErr, HasSubstr("build log of " + source.path));
    EXPECT_THAT(buildErr, HasSubstr("undeclaredOffset"));  // only the compiler's log names it
    EXPECT_TRUE(device.failed);
    // The slot for the requested name stays in the list as null, so positions still match the
    // names; the size is asserted before it is indexed.
    ASSERT_EQ(program.kernels.size(), 1u);
    EXPECT_EQ(program.kernels[0], nullptr);
    EXPECT_FALSE(program.kernelsCreated);
    EXPECT_THAT(buildErr,
                HasSubstr("rank 0: clCreateKernel(vecAdd): CL_INVALID_PROGRAM_EXECUTABLE (-45)\n"))
        << "the kernel creation reports its own status";
    release(program, source);
}

TEST_F(BuildOnDevice, AnEmptySourceIsBuiltAsTheEmptyText) {
    KernelSource source = sourceOf("empty", "");
    ASSERT_TRUE(source.loaded);
    std::memset(source.source_str, '@',
                kernelSourceCapacity);  // no zero byte anywhere in the buffer
    // OpenCL takes a source length of 0 to mean that the text ends at a zero byte. Passing this
    // buffer with its size of 0 would send the driver reading through the '@' bytes and past the
    // end, so an empty source needs separate handling.
    ClProgram program = build(source, {"vecAdd"});
    EXPECT_EQ(programSource(program.program), "");
    EXPECT_TRUE(device.failed) << "an empty program has no vecAdd";
    EXPECT_THAT(buildErr, HasSubstr("clCreateKernel(vecAdd): CL_INVALID_KERNEL_NAME (-46)"));
    EXPECT_EQ(program.kernels[0], nullptr);
    release(program, source);
}

// One overload for each handle type lets the teardown test collect its counts in uniform loops.
// The count remains 0 if the query fails.
cl_uint referenceCount(cl_kernel kernel) {
    cl_uint count = 0;
    clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
}
cl_uint referenceCount(cl_program program) {
    cl_uint count = 0;
    clGetProgramInfo(program, CL_PROGRAM_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
}
cl_uint referenceCount(cl_mem buffer) {
    cl_uint count = 0;
    clGetMemObjectInfo(buffer, CL_MEM_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
}
cl_uint referenceCount(cl_command_queue queue) {
    cl_uint count = 0;
    clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
}
cl_uint referenceCount(cl_context context) {
    cl_uint count = 0;
    clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
}

TEST_F(BuildOnDevice, TeardownReleasesEachObjectOnceInTheDocumentedOrder) {
    KernelSource source =
        sourceOf("three_kernels",
                 "__kernel void crossover(void) {}\n__kernel void mutation(void) {}\n"
                 "__kernel void calculateFloats(void) {}\n");
    // The names differ in order from the source, and the teardown is expected to follow this list,
    // not the order of definition.
    ClProgram program = build(source, {"crossover", "calculateFloats", "mutation"});
    ASSERT_FALSE(device.failed) << buildErr;
    std::vector<cl_mem> buffers;
    for (int i = 0; i < 3; ++i) {
        cl_int status = CL_SUCCESS;
        buffers.push_back(clCreateBuffer(device.context, CL_MEM_READ_WRITE, 64, nullptr, &status));
        ASSERT_EQ(status, CL_SUCCESS);
    }
    // Held once more by the test, so that after the teardown each object
    // still exists and shows that exactly one reference went.
    const std::vector<cl_kernel> kernels = program.kernels;
    const cl_program built = program.program;
    const cl_command_queue queue = device.command_queue;
    const cl_context context = device.context;
    for (cl_kernel k : kernels) clRetainKernel(k);
    clRetainProgram(built);
    for (cl_mem b : buffers) clRetainMemObject(b);
    clRetainCommandQueue(queue);
    clRetainContext(context);
    // Counts are kept to compare differences, since a driver may hold references of its own. The
    // order is kernels 0 to 2, program 3, buffers 4 to 6, queue 7 and context 8; countsAfter must
    // be filled in the same order.
    std::vector<cl_uint> countsBefore;
    for (cl_kernel k : kernels) countsBefore.push_back(referenceCount(k));
    countsBefore.push_back(referenceCount(built));
    for (cl_mem b : buffers) countsBefore.push_back(referenceCount(b));
    countsBefore.push_back(referenceCount(queue));
    countsBefore.push_back(referenceCount(context));
    // Saved because the teardown resets source_str. Only the address is compared later; the memory
    // is freed by then and must not be read.
    const void* text = source.source_str;

    std::vector<TeardownStep> trace;
    closeClDevice(device, program, buffers, source, &trace);

    // The queue is flushed and finished first, so no command still uses the kernels or buffers
    // when they are released. The context goes last among the OpenCL objects because the others
    // were created in it, and the source text follows.
    const std::vector<TeardownStep> expected = {
        {"clFlush", queue, CL_SUCCESS},
        {"clFinish", queue, CL_SUCCESS},
        {"clReleaseKernel", kernels[0], CL_SUCCESS},
        {"clReleaseKernel", kernels[1], CL_SUCCESS},
        {"clReleaseKernel", kernels[2], CL_SUCCESS},
        {"clReleaseProgram", built, CL_SUCCESS},
        {"clReleaseMemObject", buffers[0], CL_SUCCESS},
        {"clReleaseMemObject", buffers[1], CL_SUCCESS},
        {"clReleaseMemObject", buffers[2], CL_SUCCESS},
        {"clReleaseCommandQueue", queue, CL_SUCCESS},
        {"clReleaseContext", context, CL_SUCCESS},
        {"free", text, CL_SUCCESS},
    };
    // The sizes must agree before the loop, which indexes both lists.
    ASSERT_EQ(trace.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(trace[i].call, expected[i].call) << "step " << i;
        EXPECT_EQ(trace[i].handle, expected[i].handle) << "step " << i << " " << expected[i].call;
        EXPECT_EQ(trace[i].status, CL_SUCCESS) << "step " << i << " " << expected[i].call;
    }
    std::vector<cl_uint> countsAfter;
    for (cl_kernel k : kernels) countsAfter.push_back(referenceCount(k));
    countsAfter.push_back(referenceCount(built));
    for (cl_mem b : buffers) countsAfter.push_back(referenceCount(b));
    countsAfter.push_back(referenceCount(queue));
    countsAfter.push_back(referenceCount(context));
    for (std::size_t i = 0; i < countsBefore.size(); ++i) {
        // The one is added to the later count instead of being taken from the earlier one, so
        // unsigned arithmetic cannot wrap below zero.
        EXPECT_EQ(countsAfter[i] + 1, countsBefore[i]) << "object " << i << " of the teardown";
    }
    EXPECT_FALSE(device.failed);
    EXPECT_EQ(device.command_queue, nullptr);
    // The null context also makes the fixture's TearDown skip its own closing.
    EXPECT_EQ(device.context, nullptr);
    EXPECT_EQ(program.program, nullptr);
    EXPECT_TRUE(program.kernels.empty());
    EXPECT_EQ(source.source_str, nullptr);

    // Gives back the extra references taken before the teardown; without this the objects would
    // outlive the test.
    for (cl_kernel k : kernels) clReleaseKernel(k);
    clReleaseProgram(built);
    for (cl_mem b : buffers) clReleaseMemObject(b);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
}

}  // namespace
