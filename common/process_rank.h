// The rank by which this process names itself in its diagnostics
// ("rank N: ..."), for the parts that have no other record of it: start-up
// before MPI_Init, and the kernel source and platform queries that run
// without a device.
#pragma once

// This process's rank as its launcher states it in the environment (the
// variables of MPI_RANK_VARIABLES in scripts/mpi-env: Open MPI's, MPICH's,
// PMIx's and Slurm's, in that order), or -1 when no launcher we know started
// it. It is known before MPI_Init.
int launcherRank();

// Called once MPI has told the process its rank.
void setProcessRank(int rank);

// The rank set by setProcessRank; before that the launcher's rank, or 0 for
// a process started without a launcher (a job of one).
int processRank();
