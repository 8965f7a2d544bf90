// The resubmitting batch script's decision, apart from Slurm: srun and
// sbatch are stand-ins on PATH (srun ends as the job would, after writing a
// checkpoint or not; sbatch notes that it was called), so that each way a
// job can end is shown in a moment. The whole run under a real Slurm is
// slurm_run_test's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

struct Case {
    std::string name;
    bool checkpointBefore;  // the run's checkpoint exists when the job starts
    bool writesCheckpoint;  // the job writes it anew
    int jobStatus;          // srun's status
    int scriptStatus;
    bool resubmits;
    std::string message;  // on the script's standard error
};

void writeExecutable(const fs::path& path, const std::string& text) {
    std::ofstream(path) << "#!/bin/bash\n" << text;
    fs::permissions(path, fs::perms::owner_all);
}

class ResumeScript : public testing::TestWithParam<Case> {};

TEST_P(ResumeScript, ResubmitsOnlyAStopThatWroteANewCheckpoint) {
    const Case& c = GetParam();
    const fs::path folder =
        fs::temp_directory_path() / ("resume_script_test_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "bin");
    const fs::path checkpoint = folder / "run.ckpt";
    if (c.checkpointBefore) std::ofstream(checkpoint) << "an earlier stop";
    writeExecutable(
        folder / "bin" / "srun",
        std::string(c.writesCheckpoint ? "sleep 0.01; echo new > \"" + checkpoint.string() + "\"\n"
                                       : "") +
            "exit " + std::to_string(c.jobStatus) + "\n");
    writeExecutable(folder / "bin" / "sbatch",
                    "touch \"" + (folder / "resubmitted").string() + "\"\n");
    const std::string command = "cd '" + folder.string() + "' && PATH='" +
                                (folder / "bin").string() + ":" + std::getenv("PATH") +
                                "' RUN_NAME='" + (folder / "run").string() +
                                "' SLURM_SUBMIT_DIR=. bash '" EXAMPLE_RESUME_SCRIPT "' 2>err";
    const int status = std::system(command.c_str());

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.scriptStatus);
    EXPECT_EQ(fs::exists(folder / "resubmitted"), c.resubmits);
    std::ifstream err(folder / "err");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, HasSubstr(c.message));
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ResumeScript,
    testing::Values(
        Case{"StopWithANewCheckpoint", true, true, 3, 3, true, "the next job resumes from"},
        Case{"FirstStopWithACheckpoint", false, true, 3, 3, true, "the next job resumes from"},
        Case{"StopWithoutACheckpoint", false, false, 3, 5, false, "was not written anew"},
        Case{"StopThatLeftTheOldCheckpoint", true, false, 3, 5, false, "was not written anew"},
        Case{"StopThatCouldNotSave", true, false, 5, 5, false, ""},
        Case{"RunToItsEnd", true, true, 0, 0, false, ""}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
