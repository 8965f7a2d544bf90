// What a job started without options compiles: every island creates its
// program from exactly the bytes of the kernel file, seen from outside by a
// library preloaded into the job's processes (program_source_record.c) that
// writes each source clCreateProgramWithSource receives.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

// Every source the job's processes passed to clCreateProgramWithSource.
std::vector<std::string> recordedSources(const std::string& folder) {
    std::vector<std::string> sources;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return sources;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("program.", 0) == 0) sources.push_back(readFile(folder + "/" + name));
    }
    closedir(dir);
    return sources;
}

struct Case {
    const char* name;
    const char* program;
    const char* kernelFile;  // the file the program was built to read
    int processes;
    bool runs;  // a kernel file that builds: the job ends with status 0
};

class DefaultProgram : public testing::TestWithParam<Case> {};

TEST_P(DefaultProgram, IsTheKernelFilesBytesOnEveryIsland) {
    const Case& c = GetParam();
    const std::string folder = makeEmptyFolder(std::string("default_program_") + c.name);
    RunOptions options;
    options.environment = {std::string("LD_PRELOAD=") + PROGRAM_SOURCE_RECORD_LIBRARY,
                           "PROGRAM_SOURCE_FOLDER=" + folder};
#ifdef ARCHIPEL_SANITIZED
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                  ":verify_asan_link_order=0");
#endif
    const CommandResult run = runCommand(mpiCommand(c.processes, c.program), options);
    ASSERT_FALSE(run.timedOut);
    if (c.runs) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
    } else {
        EXPECT_NE(run.exitCode, 0) << run.err;
    }
    const std::string kernelFile = readFile(c.kernelFile);
    ASSERT_FALSE(kernelFile.empty());
    const std::vector<std::string> sources = recordedSources(folder);
    ASSERT_EQ(sources.size(), static_cast<std::size_t>(c.processes - 1))
        << "one program per island, none on the server";
    for (const std::string& source : sources) {
        EXPECT_EQ(source.size(), kernelFile.size());
        EXPECT_TRUE(source == kernelFile) << "the program's source is not the kernel file's";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, DefaultProgram,
    testing::Values(Case{"server_alone", ARCHIPEL_PROGRAM, ARCHIPEL_KERNEL_FILE, 1, true},
                    Case{"one_island", ARCHIPEL_PROGRAM, ARCHIPEL_KERNEL_FILE, 2, true},
                    Case{"four_islands", ARCHIPEL_PROGRAM, ARCHIPEL_KERNEL_FILE, 5, true},
                    Case{"ten_byte_kernel_file", ARCHIPEL_TEN_BYTE_KERNEL_PROGRAM,
                         TEN_BYTE_KERNEL_FILE, 2, false}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
