// A launch that is not what it claims: the launchers' task counts in the
// environment against the size of the job MPI reports.
#include "common/launch_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using ::testing::HasSubstr;

LaunchClaim claimOf(const std::map<std::string, std::string>& environment) {
    return readLaunchClaim([&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

TEST(LaunchCheck, TheMostSpecificLauncherVariableSpeaks) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string variable;
        long tasks;
    };
    const Case cases[] = {
        {{}, "", 0},
        {{{"SLURM_NTASKS", "4"}}, "SLURM_NTASKS", 4},
        {{{"SLURM_NTASKS", "8"}, {"SLURM_STEP_NUM_TASKS", "4"}}, "SLURM_STEP_NUM_TASKS", 4},
        // mpiexec -n 1 inside an allocation of 8 tasks
        {{{"SLURM_NTASKS", "8"}, {"OMPI_COMM_WORLD_SIZE", "1"}}, "OMPI_COMM_WORLD_SIZE", 1},
        {{{"SLURM_NTASKS", "8"}, {"PMI_SIZE", "1"}}, "PMI_SIZE", 1},
        {{{"SLURM_NTASKS", "4,2"}}, "SLURM_NTASKS", 4},
        {{{"SLURM_NTASKS", ""}}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        const LaunchClaim claim = claimOf(c.environment);
        EXPECT_EQ(claim.variable, c.variable);
        EXPECT_EQ(claim.tasks, c.tasks);
    }
}

TEST(LaunchCheck, OneProcessOfManyClaimedIsAMismatchWithTheFix) {
    const LaunchClaim four{"SLURM_STEP_NUM_TASKS", 4};
    const std::string mpich = describeLaunchMismatch(four, 1, "MPICH Version: 4.0.2");
    EXPECT_THAT(mpich, HasSubstr("started 4 tasks (SLURM_STEP_NUM_TASKS=4)"));
    EXPECT_THAT(mpich, HasSubstr("MPI library was not started by this launcher"));
    EXPECT_THAT(mpich, HasSubstr("srun --mpi=pmi2"));
    EXPECT_THAT(describeLaunchMismatch(four, 1, "Open MPI v4.1.4"), HasSubstr("srun --mpi=pmix"));
    const std::string unknown = describeLaunchMismatch(four, 1, "");
    EXPECT_THAT(unknown, HasSubstr("srun --mpi=pmi2"));
    EXPECT_THAT(unknown, HasSubstr("srun --mpi=pmix"));
}

TEST(LaunchCheck, AgreeingOrSilentLaunchesPass) {
    EXPECT_EQ(describeLaunchMismatch({"SLURM_NTASKS", 4}, 4, "MPICH"), "");
    EXPECT_EQ(describeLaunchMismatch({"OMPI_COMM_WORLD_SIZE", 1}, 1, "Open MPI"), "");
    EXPECT_EQ(describeLaunchMismatch({}, 1, "MPICH"), "");
    // A job that MPI sees larger than one is started by a launcher that
    // knows its MPI, whatever else the environment says.
    EXPECT_EQ(describeLaunchMismatch({"SLURM_NTASKS", 8}, 3, "MPICH"), "");
}

}  // namespace
