// The island role of archipel: every rank but the server's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/objective/user_objective.h"
#include "common/device_choice.h"

// Sets the island up, completes the start handshake, runs its generations,
// prints its run time, releases its device and sends its best fitness to the
// server. An island whose kernel source or device failed stops the whole job
// with a non-zero status instead: it never reports a fitness it did not earn.
// kernelFile is the kernel source read at set-up; pick, when a device option
// was given, the device to open; objective, the in-process objective the
// process loaded for params.fitnessFile (null: none, or load it at set-up).
// resumeState, when the job resumes, is the island's state from the
// checkpoint (island_snapshot.h), put back before its first generation.
// With --checkpoint the island answers the server's checkpoint asks
// (island_checkpoint.h). Returns the island's exit status: 0, or
// stoppedBySignalStatus when a graceful stop of the job ended its run.
int runIsland(const GaParameters& params, int rank, float* scratchRow, const char* kernelFile,
              const DevicePick* pick = nullptr, std::unique_ptr<UserObjective> objective = nullptr,
              const std::vector<std::uint8_t>* resumeState = nullptr);
