#!/bin/bash
# A run longer than a job's time limit: each job continues the run from the
# checkpoint the one before it left and, when the time limit's signal stopped
# it (status 3) after writing a new checkpoint, submits the next; a stop
# that could not save ends with 5 and is not resubmitted. The last job ends
# with the run's own status (0 when it ran its budget) and its results and
# history cover the whole run.
#
#   sbatch examples/slurm/archipel-resume.sbatch
#   RUN_NAME=$PWD/study-7 ARCHIPEL_OPTIONS="--seed 7 --generations 100000000" \
#     sbatch examples/slurm/archipel-resume.sbatch
#
# The next job is this script submitted again with the #SBATCH lines below
# and RESUBMIT_OPTIONS (options given to the first sbatch on its command line
# do not carry over: put the job's shape here or in RESUBMIT_OPTIONS), and
# with the arguments after the script's name; the environment goes with it
# (sbatch's --export=ALL), so ARCHIPEL_OPTIONS and those arguments stay the
# same and the configuration matches the checkpoint. Several islands
# resume the very run with --migration-schedule synchronous
# (docs/checkpoints.md).
#
#SBATCH --job-name=archipel-resume
#SBATCH --nodes=1
#SBATCH --ntasks=5
#SBATCH --time=01:00:00
# Two minutes before the limit every task gets SIGTERM: the server writes a
# checkpoint and the records, and the job ends with status 3.
#SBATCH --signal=TERM@120
#SBATCH --output=archipel-resume-%j.out
#SBATCH --error=archipel-resume-%j.err
set -uo pipefail

archipel="${ARCHIPEL:-archipel}"
mpi_plugin="${MPI_PLUGIN:-pmix}"
export UCX_LOG_FILE="${UCX_LOG_FILE:-stderr}"
export OMPI_MCA_pml="${OMPI_MCA_pml:-ob1}"
export OMPI_MCA_btl="${OMPI_MCA_btl:-self,vader,tcp}"
export OMPI_MCA_osc="${OMPI_MCA_osc:-^ucx}"
export OMPI_MCA_mtl="${OMPI_MCA_mtl:-^ofi}"
SCRIPT_NAME=archipel-resume.sbatch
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
words_of "${RESUBMIT_OPTIONS:-}" resubmit_options

# The run's files, on a file system the server's node shares with the next
# job's: the checkpoint, the results and the history. A checkpoint under the
# name is resumed: give a new run a RUN_NAME of its own (a run that ended
# leaves the checkpoint of its last stop, if it had one).
run="${RUN_NAME:-$SLURM_SUBMIT_DIR/archipel-run}"
checkpoint="$run.ckpt"
resume=()
if [ -f "$checkpoint" ]; then resume=(--resume "$checkpoint"); fi
# The checkpoint's time of change before this job, to the nanosecond: a stop
# resubmits only when it wrote a new one.
checkpoint_time() { stat -c %y "$checkpoint" 2>/dev/null || echo none; }
before="$(checkpoint_time)"

srun --mpi="$mpi_plugin" --kill-on-bad-exit=1 \
  "$archipel" --checkpoint "$checkpoint" --results "$run.json" --history "$run.csv" \
  "${resume[@]}" "${options[@]}" </dev/null
status=$?

# At most RESUBMISSIONS more jobs (default 50), so that a run that can never
# end does not resubmit for ever.
left="${RESUBMISSIONS:-50}"
if [ "$status" -eq 3 ] && { [ ! -f "$checkpoint" ] || [ "$(checkpoint_time)" = "$before" ]; }; then
  echo "archipel-resume: stopped early but $checkpoint was not written anew; not resubmitting" >&2
  exit 5
fi
if [ "$status" -eq 3 ] && [ "$left" -gt 0 ]; then
  export RESUBMISSIONS=$((left - 1))
  script="${RESUBMIT_SCRIPT:-$0}"
  if sbatch "${resubmit_options[@]}" "$script" "$@"; then
    echo "archipel-resume: stopped early; the next job resumes from $checkpoint" >&2
  else
    echo "archipel-resume: stopped early; resubmitting failed, resume by hand from $checkpoint" >&2
  fi
fi
exit "$status"
