/*
 * Compares the task count that the launcher left in the environment with the size MPI reports, and
 * words the error when they disagree. The claim has to be read before MPI starts, while the size
 * and the library's version text come from MPI, so the caller carries the claim across and hands
 * all three to describeLaunchMismatch. An empty result means that nothing contradicts the launch.
 */
#include "common/launch_check.h"

#include <mpi.h>

#include <charconv>
#include <cstdlib>

namespace {

constexpr const char* claimVariables[] = {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE",
                                          "SLURM_STEP_NUM_TASKS", "SLURM_NTASKS"};

// Slurm writes counts of heterogeneous jobs as "4,2"; the first number is
// enough to see more than one task.
long leadingNumber(const char* text) {
    // Stays 0 when the text does not start with a number or the number overflows a long; "4,2"
    // stops at the comma and gives 4.
    long value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    (void)std::from_chars(text, end, value);
    return value;
}

std::string likelyFix(std::string_view libraryVersion) {
    if (libraryVersion.find("MPICH") != std::string_view::npos) {
        return "under Slurm start this MPICH program with srun --mpi=pmi2, or use MPICH's "
               "mpiexec (mpiexec.mpich)";
    }
    if (libraryVersion.find("Open MPI") != std::string_view::npos) {
        return "under Slurm start this Open MPI program with srun --mpi=pmix, or use Open MPI's "
               "mpiexec";
    }
    return "start it with the launcher of the MPI library it was built with "
           "(srun --mpi=pmi2 for MPICH, srun --mpi=pmix for Open MPI)";
}

}  // namespace

LaunchClaim readLaunchClaim(const EnvironmentLookup& lookup) {
    for (const char* variable : claimVariables) {
        const char* value = lookup(variable);
        // A variable set to an empty string counts as unset, so the search goes on to the next
        // one.
        if (value && *value) return {variable, leadingNumber(value)};
    }
    return {};
}

LaunchClaim readLaunchClaim() {
    return readLaunchClaim([](const char* name) { return std::getenv(name); });
}

std::string describeLaunchMismatch(const LaunchClaim& claim, int mpiSize,
                                   std::string_view libraryVersion) {
    // Only several claimed tasks against a world of one is a mismatch: a claim of 4 with size 4 or
    // 2 passes, and so does an unreadable count, which arrives here as 0.
    if (claim.variable.empty() || claim.tasks <= 1 || mpiSize != 1) return {};
    return "the launcher started " + std::to_string(claim.tasks) + " tasks (" + claim.variable +
           "=" + std::to_string(claim.tasks) +
           ") but MPI sees a job of 1 process: the MPI library was not started by this "
           "launcher; " +
           likelyFix(libraryVersion);
}

std::string mpiLibraryVersion() {
    char version[MPI_MAX_LIBRARY_VERSION_STRING] = {};
    int length = 0;
    MPI_Get_library_version(version, &length);
    std::string text(version, static_cast<std::size_t>(length));
    // Some libraries give several lines, some end theirs with a line end.
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}
