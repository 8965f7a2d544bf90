// The island role when the job runs a real-valued strategy (--algorithm
// de): its RealStrategy on the host, through the same generation loop,
// exchange, log and report as a GA island.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/objective/user_objective.h"
#include "common/device_choice.h"

// As runIsland: sets the island up (with --engine device, its device from
// pick or the rank's: L-SHADE's trials built there, an OpenCL C objective
// evaluated there), completes the start handshake, runs its
// generations, prints its run time and sends its best value to the server.
// objective is the in-process objective the process loaded (null: the
// built-in problem). resumeState, when the job resumes, is the island's
// state from the checkpoint (real_snapshot.h); with --checkpoint the island
// answers the server's checkpoint asks. Returns the island's exit status.
int runRealIsland(const GaParameters& params, int rank, const DevicePick* pick,
                  std::unique_ptr<UserObjective> objective,
                  const std::vector<std::uint8_t>* resumeState = nullptr);
