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
read -r -a options <<<"${ARCHIPEL_OPTIONS:-}"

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
