#!/bin/bash
# archipel on a Slurm cluster: two nodes of four GPUs, one island per GPU.
# Rank 0 is the migration server and uses no device; the islands of each node
# take its GPUs in turn (--device-per-local-rank counts islands only), so 9
# tasks as 5 + 4 give each node 4 islands on 4 GPUs.
#
#   sbatch examples/slurm/archipel.sbatch
#
# Lines given to sbatch win over the #SBATCH lines here, e.g. for one node:
#   sbatch --nodes=1 --ntasks=5 --ntasks-per-node=5 examples/slurm/archipel.sbatch
# Arguments after the script's name are archipel's, each as given:
#   sbatch examples/slurm/archipel.sbatch --problem schwefel --results "$PWD/my run.json"
#
#SBATCH --job-name=archipel
#SBATCH --nodes=2
#SBATCH --ntasks=9
#SBATCH --ntasks-per-node=5
#SBATCH --gpus-per-node=4
#SBATCH --time=01:00:00
# Two minutes before the limit every task gets SIGTERM: the islands stop at
# their next generation boundary, the server writes the record files and its
# final line, and the job ends with status 3 (stopped early) instead of being
# killed with nothing written.
#SBATCH --signal=TERM@120
#SBATCH --output=archipel-%j.out
#SBATCH --error=archipel-%j.err
set -euo pipefail

# The program as built or installed; the same path on every node.
archipel="${ARCHIPEL:-archipel}"
# Open MPI starts under srun with PMIx, MPICH with PMI-2. With the wrong one
# each task would be a job of its own; archipel then stops with a message.
mpi_plugin="${MPI_PLUGIN:-pmix}"
# MPICH's UCX transport writes its warnings on standard output otherwise.
export UCX_LOG_FILE="${UCX_LOG_FILE:-stderr}"
# Open MPI's own transports, as scripts/launch starts its jobs (docs/launching.md,
# "Launch settings"): shared memory within a node, TCP between nodes, no UCX
# or libfabric start-up; MPICH ignores them. Each only when not set already:
# where the nodes talk over InfiniBand, submit with OMPI_MCA_pml=ucx and
# OMPI_MCA_osc=ucx to keep UCX. The programs make hwloc's setting themselves.
export OMPI_MCA_pml="${OMPI_MCA_pml:-ob1}"
export OMPI_MCA_btl="${OMPI_MCA_btl:-self,vader,tcp}"
export OMPI_MCA_osc="${OMPI_MCA_osc:-^ucx}"
export OMPI_MCA_mtl="${OMPI_MCA_mtl:-^ofi}"

# More options for archipel, e.g. the results file, which the server writes
# on rank 0's node: put it on a file system every node shares, such as the
# folder the job was submitted from:
#   ARCHIPEL_OPTIONS="--results '$SLURM_SUBMIT_DIR/archipel-$SLURM_JOB_ID.json'"
SCRIPT_NAME=archipel.sbatch
# The words of $1 as a shell reads them, quotes and backslashes honoured and
# nothing expanded, into the array named $2: ARCHIPEL_OPTIONS="--results
# '/scratch/my run.json'" keeps the path one argument. (Each example script
# carries its own copy: Slurm runs a copy of the script, without its folder.)
words_of() {
  local quoted
  if ! quoted="$(xargs -r printf '%q ' <<<"$1")"; then
    echo "$SCRIPT_NAME: cannot split '$1' into arguments: allowed: words, quoted as in a shell" >&2
    exit 2
  fi
  eval "$2=($quoted)"
}
# ARCHIPEL_OPTIONS, then the arguments after the script's name on sbatch's
# command line, go to archipel as they are.
words_of "${ARCHIPEL_OPTIONS:-}" options
options+=("$@")

# The server waits for one key before it shuts down: a batch job has no one
# to press it, so standard input is empty. The final line of the server goes
# to the --output file above, with every process's other lines.
srun --mpi="$mpi_plugin" --kill-on-bad-exit=1 \
  "$archipel" --device-per-local-rank "${options[@]}" </dev/null
