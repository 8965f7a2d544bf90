// The files a run keeps of itself, written by the server: the results as
// JSON once the last result is in, and the islands' history as CSV while the
// run goes (history_file.h). How each file is written, replaced whole or in
// place, is record_file.h's.
#pragma once

#include <string>
#include <vector>

#include "archipel/config/effective_configuration.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/results/history_file.h"
#include "archipel/results/job_record.h"

// Before the run: checks the record files that records asks for (each path
// with checkRecordPath, and that the two are not one file, unless both are
// written in place) and opens the history file into history. Returns "" or
// one line for the user that names the option, the path and what is allowed.
// With continuation (a resumed job), the history file continues the one
// that stands there (prepareHistoryContinuation).
std::string prepareRecordFiles(const RunRecords& records, HistoryFile& history,
                               const HistoryContinuation* continuation = nullptr);

// The checkpoint file of plan, when it has one: checkRecordPath, and that it
// is neither record file of records. Returns "" or one line for the user.
std::string checkCheckpointPath(const CheckpointPlan& plan, const RunRecords& records);

// The results file: the effective configuration (effectiveConfiguration),
// the job, every island and the best of them. A float that is not a number
// is the string "nan", an infinite one "inf" or "-inf".
std::string resultsJson(const JobRecord& job, const GaParameters& params,
                        const std::vector<ConfigEntry>& configuration);

// Writes the results file params.records asks for. A failure is reported on
// standard error, naming the file. Returns false when it or the history file
// (job.historyWritten) failed.
bool writeRunRecords(const JobRecord& job, const GaParameters& params,
                     const std::vector<ConfigEntry>& configuration);
