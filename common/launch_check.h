// Whether the MPI library was started by the launcher that started the
// process. A launcher whose MPI support does not match the library (srun
// with the wrong --mpi, one MPI's mpiexec for the other MPI's program)
// starts every task as a job of its own of one process: archipel would then
// run N servers without islands, each ending as if all went well.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// What the environment says the launcher started: the first of the
// launchers' task-count variables that is set, most specific first
// (OMPI_COMM_WORLD_SIZE, PMI_SIZE, SLURM_STEP_NUM_TASKS, SLURM_NTASKS), so
// that a one-process mpiexec inside a Slurm allocation of many tasks claims
// one task. Read before MPI_Init, which may set variables of its own.
struct LaunchClaim {
    std::string variable;  // empty: no launcher said anything
    long tasks = 0;
};

using EnvironmentLookup = std::function<const char*(const char*)>;

LaunchClaim readLaunchClaim(const EnvironmentLookup& lookup);
LaunchClaim readLaunchClaim();  // from this process's environment

// The one line that says the launch is not what it claims, naming the
// likely fix for the MPI library named in libraryVersion
// (MPI_Get_library_version's text); empty when the claim and MPI agree or
// nothing is claimed.
std::string describeLaunchMismatch(const LaunchClaim& claim, int mpiSize,
                                   std::string_view libraryVersion);

// The MPI library's version string (MPI_Get_library_version), on one line.
std::string mpiLibraryVersion();
