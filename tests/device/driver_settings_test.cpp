// The settings a process gives the libraries beneath it: which ones it adds to
// an environment and with what values, the rank it takes from its launcher,
// and the compile cache folders the driver cannot use.
#include "common/driver_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/process_rank.h"
#include "tests/support/test_names.h"

// Checks three things a process settles before it uses its libraries. The settings cases run on
// maps passed in through a lookup function, so they never touch the real environment. The launcher
// rank is read from the real environment, which a fixture saves, clears and restores. The cache
// folder cases work on real folders below the temporary folder and remove them at the end. This
// printer makes failed comparisons show NAME=value; it stands outside the unnamed namespace
// because GoogleTest looks for it in the namespace of the printed type.
void PrintTo(const DriverSetting& setting, std::ostream* out) {
    *out << setting.name << "=" << setting.value;
}

namespace {

using testing::HasSubstr;
using testing::UnorderedElementsAreArray;

using Environment = std::map<std::string, std::string>;

// Answers as getenv does: null for a missing name, and "" for one set to an empty value. The map
// is held by reference and the pointers lead into its strings, so it must outlive the lookup and
// stay unchanged.
EnvironmentLookup lookupIn(const Environment& environment) {
    return [&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    };
}

// The values expected when the user sets none of these four. The cache folder is missing here
// because it depends on the rank and is spelled out in each case.
const DriverSetting ucxLog{"UCX_LOG_FILE", "stderr"};
const DriverSetting basicDevice{"POCL_DEVICES", "basic"};
const DriverSetting oneWorker{"POCL_MAX_PTHREAD_COUNT", "1"};
const DriverSetting topology{TOPOLOGY_SETTING_NAME, TOPOLOGY_SETTING_VALUE};

// An environment and rank, with the settings that must come back. Variables the user has already
// set are not listed in added, except a POCL_CACHE_DIR that has to change.
struct SettingsCase {
    std::string name;
    Environment environment;
    int rank;
    std::vector<DriverSetting> added;
};

class MissingDriverSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(MissingDriverSettings, AddsOnlyWhatTheUserLeftUnset) {
    const SettingsCase& c = GetParam();
    // Order is free, but the match is one to one: a surplus setting fails as well as a missing
    // one.
    EXPECT_THAT(missingDriverSettings(lookupIn(c.environment), c.rank),
                UnorderedElementsAreArray(c.added));
}

// The cache folder follows rules of its own. Unset, it is built from an absolute XDG_CACHE_HOME,
// else from an absolute HOME plus .cache, else not at all. Set by the user, it still gets a rank
// folder, so that ranks do not share one: rank 5 turns /fast/kcache into /fast/kcache/rank-5. It
// stays as it is only if its last component is exactly this rank's, so rank-2 does not pass for
// rank 12.
const std::vector<SettingsCase> settingsCases = {
    {"nothing set but HOME",
     {{"HOME", "/home/user"}},
     3,
     {ucxLog,
      basicDevice,
      oneWorker,
      topology,
      {"POCL_CACHE_DIR", "/home/user/.cache/pocl/kcache/rank-3"}}},
    {"XDG_CACHE_HOME before HOME",
     {{"HOME", "/home/user"}, {"XDG_CACHE_HOME", "/scratch/cache"}},
     0,
     {ucxLog,
      basicDevice,
      oneWorker,
      topology,
      {"POCL_CACHE_DIR", "/scratch/cache/pocl/kcache/rank-0"}}},
    {"a relative XDG_CACHE_HOME is ignored",
     {{"HOME", "/home/user"}, {"XDG_CACHE_HOME", "cache"}},
     12,
     {ucxLog,
      basicDevice,
      oneWorker,
      topology,
      {"POCL_CACHE_DIR", "/home/user/.cache/pocl/kcache/rank-12"}}},
    {"no cache folder without an absolute HOME",
     {{"HOME", "home"}},
     1,
     {ucxLog, basicDevice, oneWorker, topology}},
    {"no cache folder without HOME", {}, 1, {ucxLog, basicDevice, oneWorker, topology}},
    {"each rank takes a folder of its own in the user's POCL_CACHE_DIR",
     {{"HOME", "/home/user"}, {"POCL_CACHE_DIR", "/shared/kcache/"}},
     2,
     {ucxLog, basicDevice, oneWorker, topology, {"POCL_CACHE_DIR", "/shared/kcache/rank-2"}}},
    {"a POCL_CACHE_DIR that is already the rank's folder is kept",
     {{"HOME", "/home/user"}, {"POCL_CACHE_DIR", "/shared/kcache/rank-12"}},
     12,
     {ucxLog, basicDevice, oneWorker, topology}},
    {"another rank's folder is not this rank's",
     {{"HOME", "/home/user"}, {"POCL_CACHE_DIR", "/shared/kcache/rank-2"}},
     12,
     {ucxLog,
      basicDevice,
      oneWorker,
      topology,
      {"POCL_CACHE_DIR", "/shared/kcache/rank-2/rank-12"}}},
    {"every setting made by the user",
     {{"HOME", "/home/user"},
      {"UCX_LOG_FILE", "/var/log/ucx"},
      {"POCL_DEVICES", "pthread"},
      {"POCL_MAX_PTHREAD_COUNT", "4"},
      {TOPOLOGY_SETTING_NAME, "-cuda"},
      {"POCL_CACHE_DIR", "/fast/kcache"}},
     5,
     {{"POCL_CACHE_DIR", "/fast/kcache/rank-5"}}},
    {"the user's hwloc components are kept",
     {{"HOME", "/home/user"}, {TOPOLOGY_SETTING_NAME, "-pci"}},
     4,
     {ucxLog, basicDevice, oneWorker, {"POCL_CACHE_DIR", "/home/user/.cache/pocl/kcache/rank-4"}}},
    {"an empty value counts as unset",
     {{"HOME", "/home/user"},
      {"POCL_DEVICES", ""},
      {"UCX_LOG_FILE", ""},
      {TOPOLOGY_SETTING_NAME, ""}},
     0,
     {ucxLog,
      basicDevice,
      oneWorker,
      topology,
      {"POCL_CACHE_DIR", "/home/user/.cache/pocl/kcache/rank-0"}}},
};

INSTANTIATE_TEST_SUITE_P(Environments, MissingDriverSettings, testing::ValuesIn(settingsCases),
                         NameOfCase());

// The launchers' rank variables, cleared around each case so that the
// process's own environment (the test may run under a launcher) plays no part.
class LauncherRank : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : variables) {
            // The value is copied into a string before unsetenv, after which the pointer from
            // getenv may no longer be valid.
            if (const char* value = std::getenv(name)) saved[name] = value;
            unsetenv(name);
        }
    }
    void TearDown() override {
        // Clears first, because a variable the test set but the process never had is not in saved
        // and would otherwise remain.
        for (const char* name : variables) unsetenv(name);
        for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    }
    // A variable used in the cases below must be listed here, or a value inherited from a launcher
    // would leak into them.
    static constexpr const char* variables[] = {"OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK",
                                                "SLURM_PROCID"};
    Environment saved;
};

TEST_F(LauncherRank, ComesFromTheFirstLauncherVariableThatHoldsARank) {
    struct Case {
        Environment set;
        int rank;
    };
    // -1 means that no rank was found, which is also the answer for text and for negative numbers.
    // With two variables set, OMPI_COMM_WORLD_RANK wins over SLURM_PROCID (1, not 7), while an
    // empty PMI_RANK is passed over and SLURM_PROCID gives 5.
    const Case cases[] = {
        {{}, -1},
        {{{"OMPI_COMM_WORLD_RANK", "4"}}, 4},
        {{{"PMI_RANK", "2"}}, 2},
        {{{"PMIX_RANK", "9"}}, 9},
        {{{"SLURM_PROCID", "7"}}, 7},
        {{{"OMPI_COMM_WORLD_RANK", "1"}, {"SLURM_PROCID", "7"}}, 1},
        {{{"PMI_RANK", "x"}}, -1},
        {{{"PMI_RANK", "-3"}}, -1},
        {{{"PMI_RANK", ""}, {"SLURM_PROCID", "5"}}, 5},
    };
    for (const Case& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.set) {
            setenv(name.c_str(), value.c_str(), 1);
            described += name + "=" + value + " ";
        }
        SCOPED_TRACE(described);
        EXPECT_EQ(launcherRank(), c.rank);
        // Reached even after a mismatch, since EXPECT does not return, so the next case starts
        // with the variables cleared.
        for (const auto& [name, value] : c.set) unsetenv(name.c_str());
    }
}

std::string testFolder(const std::string& name) {
    // The process id keeps test processes that run at the same time out of each other's folders.
    return testing::TempDir() + "driver_settings_test_" + std::to_string(getpid()) + "_" + name;
}

// A folder path of exactly length characters below base, in components of at
// most 200 characters.
std::string folderOfLength(const std::string& base, std::size_t length) {
    std::string path = base;
    while (path.size() < length) {
        // One character is set aside for the slash. From a base of 50 to a length of 512, the path
        // grows to 251, then 452, and a last component of 59 ends it at 512.
        const std::size_t component = std::min<std::size_t>(length - path.size() - 1, 200);
        path += "/" + std::string(std::max<std::size_t>(component, 1), 'c');
    }
    return path;
}

TEST(CompileCacheFolderProblem, NamesWhatKeepsAFolderFromServing) {
    const std::string base = testFolder("cache");
    std::filesystem::create_directories(base);
    const std::string regularFile = testFolder("file");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // any case uses it.
    std::ofstream(regularFile) << "not a folder";
    struct Case {
        std::string folder;
        std::string problem;  // "" when the folder serves
    };
    // The base folder must come first: it is checked to be empty, and the later cases that serve
    // create folders inside it. Lengths 512 and 513 stand on either side of the limit.
    const Case cases[] = {
        {base, ""},
        {base + "/new/rank-3", ""},  // made when missing
        {regularFile + "/rank-0", "cannot be created"},
        {folderOfLength(base, compileCacheFolderMaxLength), ""},
        {folderOfLength(base, compileCacheFolderMaxLength + 1), "is 513 characters long"},
        {folderOfLength(base, 977), "is 977 characters long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string problem = compileCacheFolderProblem(c.folder);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
            // An empty answer alone is not enough: the call must also have made the folder if it
            // was missing.
            EXPECT_TRUE(std::filesystem::is_directory(c.folder));
            EXPECT_TRUE(std::filesystem::is_empty(c.folder)) << "the write check leaves nothing";
        } else {
            EXPECT_THAT(problem, HasSubstr(c.problem));
        }
    }
    // The regular file lies beside the base folder, not in it, and so needs a removal of its own.
    std::filesystem::remove_all(base);
    std::filesystem::remove(regularFile);
}

}  // namespace
