#!/bin/bash
# A study over seeds: one array task per seed, each a whole archipel job of a
# server and four islands on one node, each with its own results and history.
#
#   sbatch examples/slurm/archipel-seeds.sbatch
#   sbatch --array=1-50%10 examples/slurm/archipel-seeds.sbatch   # 50 seeds, 10 at a time
#
# --seed makes a one-island job reproducible; with several islands the
# migrants an island receives depend on when the other islands' messages
# arrive, so tasks of more than one island sample that too.
#
#SBATCH --job-name=archipel-seeds
#SBATCH --array=1-10
#SBATCH --nodes=1
#SBATCH --ntasks=5
#SBATCH --time=00:30:00
#SBATCH --signal=TERM@60
#SBATCH --output=archipel-seeds-%A-%a.out
#SBATCH --error=archipel-seeds-%A-%a.err
set -uo pipefail

archipel="${ARCHIPEL:-archipel}"
mpi_plugin="${MPI_PLUGIN:-pmix}"
export UCX_LOG_FILE="${UCX_LOG_FILE:-stderr}"
export OMPI_MCA_pml="${OMPI_MCA_pml:-ob1}"
export OMPI_MCA_btl="${OMPI_MCA_btl:-self,vader,tcp}"
export OMPI_MCA_osc="${OMPI_MCA_osc:-^ucx}"
export OMPI_MCA_mtl="${OMPI_MCA_mtl:-^ofi}"
SCRIPT_NAME=archipel-seeds.sbatch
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

seed="$SLURM_ARRAY_TASK_ID"
records="${RECORDS_DIR:-$SLURM_SUBMIT_DIR}/archipel-seed-$seed"
srun --mpi="$mpi_plugin" --kill-on-bad-exit=1 \
  "$archipel" --seed "$seed" --results "$records.json" --history "$records.csv" \
  "${options[@]}" </dev/null
status=$?
# 3: the time limit's signal stopped the job early; its records are complete.
if [ "$status" -eq 3 ]; then
  echo "archipel-seeds: seed $seed stopped early by a signal; records in $records.json" >&2
fi
exit "$status"
