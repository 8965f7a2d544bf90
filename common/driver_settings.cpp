#include "common/driver_settings.h"

#include <link.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "common/process_rank.h"

namespace {

bool isSet(const EnvironmentLookup& environment, const char* name) {
    const char* value = environment(name);
    return value != nullptr && *value != '\0';
}

bool isAbsoluteFolder(const char* value) {
    return value != nullptr && value[0] == '/';
}

// XDG_CACHE_HOME, else HOME/.cache; empty when neither names an absolute
// folder (the XDG rules ignore a relative one).
std::string userCacheFolder(const EnvironmentLookup& environment) {
    if (const char* cache = environment("XDG_CACHE_HOME"); isAbsoluteFolder(cache)) return cache;
    if (const char* home = environment("HOME"); isAbsoluteFolder(home)) {
        return std::string(home) + "/.cache";
    }
    return "";
}

// A folder the user names is shared by every process that has it, and the
// driver's cache races between processes that build into one folder: each
// rank takes a sub-folder of it. One that already ends in the rank's
// sub-folder is kept, so that a process started again keeps its folder.
void addSharedCacheSetting(std::vector<DriverSetting>& settings, std::string folder, int rank) {
    const std::string own = "/rank-" + std::to_string(rank);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.size() >= own.size() &&
        folder.compare(folder.size() - own.size(), own.size(), own) == 0) {
        return;
    }
    settings.push_back({"POCL_CACHE_DIR", folder + own});
}

void addCompileCacheSetting(std::vector<DriverSetting>& settings,
                            const EnvironmentLookup& environment, int rank) {
    if (isSet(environment, "POCL_CACHE_DIR")) {
        addSharedCacheSetting(settings, environment("POCL_CACHE_DIR"), rank);
        return;
    }
    const std::string userCache = userCacheFolder(environment);
    if (userCache.empty()) return;
    settings.push_back({"POCL_CACHE_DIR", userCache + "/pocl/kcache/rank-" + std::to_string(rank)});
}

// The process's environment, where a missing HOME is the home folder of the
// user's account.
const char* processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // Only an absent HOME falls back to the account; one set to empty text is returned as it is,
    // and userCacheFolder then rejects it.
    if (value != nullptr || std::string_view(name) != "HOME") return value;
    const passwd* account = getpwuid(getuid());
    // pw_dir points into storage that a later getpwuid call may overwrite; userCacheFolder copies
    // it into its result at once.
    return account != nullptr ? account->pw_dir : nullptr;
}

int findUcx(dl_phdr_info* info, std::size_t, void*) {
    // A nonzero result ends the walk over the loaded objects and becomes dl_iterate_phdr's own
    // result, which ucxLoaded tests.
    return std::string_view(info->dlpi_name).find("/libucs.so") != std::string_view::npos;
}

// UCX (libucs) reads its variables in its load-time constructor.
bool ucxLoaded() {
    return dl_iterate_phdr(findUcx, nullptr) != 0;
}

// The program's own file, so that the process keeps its name (the kernel names
// a process after the file it starts: /proc/self/exe would make it "exe",
// which pgrep and top then show); /proc/self/exe when it cannot be read.
std::string ownProgramFile() {
    std::error_code error;
    const auto file = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the program file was deleted since the start, the link's target no longer names a file,
    // while /proc/self/exe can still be executed.
    if (error || !std::filesystem::is_regular_file(file, error)) return "/proc/self/exe";
    return file.string();
}

void restartProgram(char** argv) {
    // execv discards what stdio still holds in its buffers, so they are written out first.
    std::fflush(nullptr);
    execv(ownProgramFile().c_str(), argv);
    // Reached only when execv fails, since on success it does not return; the process then carries
    // on.
    std::fprintf(stderr,
                 "rank %d: cannot start the program again for UCX_LOG_FILE to take effect (%s); "
                 "UCX's warnings may appear on standard output: set UCX_LOG_FILE=stderr\n",
                 processRank(), std::strerror(errno));
}

std::string writeProblem(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return "cannot be created: " + error.message();
    std::string probe = folder + "/.write-check-XXXXXX";
    // mkstemp replaces the X's in place with a unique name, so processes that probe one folder at
    // the same moment do not collide, and unlink below gets the real name.
    const int fd = mkstemp(probe.data());
    if (fd < 0) return std::string("cannot be written to: ") + std::strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return "";
}

}  // namespace

std::vector<DriverSetting> missingDriverSettings(const EnvironmentLookup& environment, int rank) {
    std::vector<DriverSetting> settings;
    for (const DriverSetting& fixed :
         {DriverSetting{"UCX_LOG_FILE", "stderr"}, DriverSetting{"POCL_DEVICES", "basic"},
          DriverSetting{"POCL_MAX_PTHREAD_COUNT", "1"},
          DriverSetting{TOPOLOGY_SETTING_NAME, TOPOLOGY_SETTING_VALUE}}) {
        if (!isSet(environment, fixed.name.c_str())) settings.push_back(fixed);
    }
    addCompileCacheSetting(settings, environment, rank);
    return settings;
}

void applyDriverSettings(char** argv) {
    const bool ucxUnset = !isSet(processEnvironment, "UCX_LOG_FILE");
    for (const DriverSetting& setting : missingDriverSettings(processEnvironment, processRank())) {
        setenv(setting.name.c_str(), setting.value.c_str(), 1);
    }
    if (ucxUnset && ucxLoaded()) restartProgram(argv);
}

std::string compileCacheFolderProblem(const std::string& folder) {
    // Tested before the folder is touched, so that one that is too long is not created; 512
    // characters pass, 513 do not.
    if (folder.size() > compileCacheFolderMaxLength) {
        return "is " + std::to_string(folder.size()) +
               " characters long; the driver allows at most " +
               std::to_string(compileCacheFolderMaxLength);
    }
    return writeProblem(folder);
}

bool compileCacheFolderUsable(int rank) {
    const char* folder = std::getenv("POCL_CACHE_DIR");
    if (folder == nullptr || *folder == '\0') return true;
    const std::string problem = compileCacheFolderProblem(folder);
    if (problem.empty()) return true;
    std::fprintf(stderr,
                 "rank %d: the OpenCL driver's compile cache folder %s (POCL_CACHE_DIR) %s; set "
                 "POCL_CACHE_DIR to a writable folder of at most %zu characters\n",
                 rank, folder, problem.c_str(), compileCacheFolderMaxLength);
    return false;
}
