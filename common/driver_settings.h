// The settings a process gives the libraries beneath it (the MPI library's
// UCX transport, hwloc, and PoCL, the CPU OpenCL driver) through their environment
// variables, each only when the user has not set it, so that they hold
// however the job is started: scripts/launch, mpiexec by hand, srun.
//
// Both libraries read their variables early. UCX, which MPICH links, reads
// its variables when it is loaded, before main runs; PoCL reads its device
// choice and cache folder when it first sets up its devices, at the first
// clGetDeviceIDs, and both MPI libraries may do that inside MPI_Init (hwloc's
// OpenCL plugin asks for the devices while it maps the machine; seen with
// MPICH, and with Open MPI in a process started without mpiexec). So the
// settings are applied before MPI_Init, and a process that finds UCX already
// loaded without its setting starts its program again with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One environment variable and the value the process gives it.
struct DriverSetting {
    std::string name;
    std::string value;
    friend bool operator==(const DriverSetting&, const DriverSetting&) = default;
};

// Looks an environment variable up; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// PoCL's file names hold at most 1024 bytes, and a kernel's compiled file
// lies below the cache folder at about 60 bytes plus twice the kernel's name;
// a longer folder makes the driver abort or crash while it builds. Half of
// the limit is left for the driver's own part of the names.
inline constexpr std::size_t compileCacheFolderMaxLength = 512;

// The settings that environment lacks (and the user's compile cache folder
// made the rank's own), with the values this process of rank gives them:
// - UCX_LOG_FILE=stderr: UCX prints its warnings on standard output, the
//   programs' protocol, among them one per message still unreceived at
//   shutdown, which the migration protocol leaves by design;
// - POCL_DEVICES=basic: PoCL's single-threaded device runs each command in
//   the calling thread; its default device hands every command to a pool of
//   worker threads, one per core in every process, tens of times slower per
//   generation;
// - POCL_MAX_PTHREAD_COUNT=1: one worker per process, should the threaded
//   device be chosen;
// - HWLOC_COMPONENTS (the value scripts/mpi-env's mpi_topology_environment
//   gives the launchers): hwloc, which maps the machine inside MPI_Init
//   (MPICH) and when the OpenCL driver sets up its CPU device, skips what
//   nothing here asks for: starting the OpenCL driver to list its devices,
//   a pass over every core that moves the process onto each in turn, and the
//   PCI and I/O devices; half of an MPICH job's start-up here;
// - POCL_CACHE_DIR=<user cache folder>/pocl/kcache/rank-<rank>: processes
//   that build the same kernels into one folder at the same moment race on
//   its files and fail the build now and then; a folder per rank lets the
//   same rank of the next job find its kernels built. The user cache folder
//   is XDG_CACHE_HOME, else HOME/.cache (absolute paths only; the programs
//   take a missing HOME from the user's account), never a folder that other
//   users can write. Where the user sets POCL_CACHE_DIR, every process
//   that has it shares that folder, so each rank takes its sub-folder
//   <POCL_CACHE_DIR>/rank-<rank> (a value that already ends so is kept).
std::vector<DriverSetting> missingDriverSettings(const EnvironmentLookup& environment, int rank);

// Applies missingDriverSettings for this process (rank: processRank()) to
// its environment; to be called first in main, before MPI_Init. When UCX was
// loaded before its setting was made, the program is started again in this
// process (argv: main's arguments) and this call does not return.
void applyDriverSettings(char** argv);

// What keeps folder from serving as PoCL's compile cache: too long, or it
// cannot be created or written to. Empty when it can serve.
std::string compileCacheFolderProblem(const std::string& folder);

// Whether the compile cache folder in POCL_CACHE_DIR (when set) can serve;
// when it cannot, says why on standard error ("rank N: ..."), naming the
// setting that changes it. The driver itself reports such a folder only as a
// missing device, or aborts.
bool compileCacheFolderUsable(int rank);
