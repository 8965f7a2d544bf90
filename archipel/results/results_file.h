// The files a run keeps of itself, written once by the server when the last
// result is in: the results as JSON and the islands' history as CSV. Each is
// written to a temporary file in the same folder and renamed over the asked-
// for name, so that a failed write never leaves half a file under it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archipel/config/effective_configuration.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/results/job_record.h"

// Whether a file can be made at path: its folder exists and takes a new file,
// and path is not a folder. Returns "" or one line for the user that names
// option, the path and what is allowed.
std::string checkRecordPath(std::string_view option, const std::string& path);

// checkRecordPath for the results and history files that records asks for.
std::string checkRecordPaths(const RunRecords& records);

// The results file: the effective configuration (effectiveConfiguration),
// the job, every island and the best of them.
std::string resultsJson(const JobRecord& job, const GaParameters& params,
                        const std::vector<ConfigEntry>& configuration);

// The history file: a header and one row per island and recorded generation,
// island by island.
std::string historyCsv(const JobRecord& job);

// Writes text to a temporary file next to path and renames it to path.
// Returns "" or what failed; on failure path is left as it was and the
// temporary file removed.
std::string writeFileAtomically(const std::string& path, const std::string& text);

// Writes the files params.records asks for. A failure is reported on
// standard error, naming the file; returns false then.
bool writeRunRecords(const JobRecord& job, const GaParameters& params,
                     const std::vector<ConfigEntry>& configuration);
