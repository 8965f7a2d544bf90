// The migration server, rank 0 of archipel: it releases the islands together
// once all are ready, answers their requests for migrants from the chromosomes
// they sent, and prints every island's final fitness when all have reported.
#pragma once

#include <string>
#include <vector>

#include "archipel/config/effective_configuration.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/results/checkpoint_file.h"
#include "archipel/results/history_file.h"
#include "archipel/results/job_record.h"

// What the server of a job with --checkpoint or --resume needs beyond its
// parameters (checkpoint_collection.h); unused otherwise.
struct ServerCheckpointing {
    std::string configuration;                  // the canonical text a checkpoint records
    std::vector<ConfigEntry> effective;         // the results file's configuration
    const JobCheckpoint* resumeFrom = nullptr;  // the checkpoint the job continues, if any
};

// Serves the islands 1 to size - 1 until each has sent its result. scratchRow
// holds params.dimension floats; received chromosomes are decoded into it.
// When the run keeps records (islandsReport), it also takes the islands'
// progress (printing the progress line when wanted), history and reports:
// the history rows go to history (prepared, not begun; begun once every
// island is ready, ended after the last report) as they arrive, the rest is
// returned. Otherwise the record holds only the job's size. With
// --checkpoint it writes checkpoints (and the results file with each) as it
// serves; with --resume it starts from resumeFrom.
JobRecord runServer(int size, const GaParameters& params, float* scratchRow, HistoryFile& history,
                    const ServerCheckpointing& checkpointing = {});

// The fitness the server records for a chromosome row just received from
// island: its own evaluation of the built-in problem (decoded into
// scratchRow), or with a user fitness the value the island sends after the
// row (TAG_FITNESS), waited for.
float fitnessOfTakenChromosome(const GaParameters& params, int island, const Gene* row,
                               float* scratchRow);
