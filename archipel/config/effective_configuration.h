// The effective configuration of a run as an ordered list of keys and typed
// values: what --print-config writes, what the results file records and what
// the processes of a job compare to make sure they run the same job.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "archipel/ga/ga_parameters.h"

// A value as a config file types it; a list holds one number per variable
// (min and max as lists: each variable's bounds).
using ConfigValue = std::variant<std::int64_t, double, std::string, bool, std::vector<double>>;

struct ConfigEntry {
    std::string key;    // the option's name without dashes, as a config file spells it
    ConfigValue value;  // a float parameter is the double that its nine digits read as
};

// One entry per option that has a value in this run, in --help's order.
// Options without one (no --seed, the device options of the host engine)
// are left out.
std::vector<ConfigEntry> effectiveConfiguration(const GaParameters& parameters);

// The configuration as one "key=value" line per option, every option listed
// (an absent value is empty), then "fitness-text=<digest>" of what the ranks
// compare of the --fitness file (fitnessFileContent, options.h; empty
// without --fitness) and "bounds-values=" each variable's bounds (empty
// without bounds). Two processes of the same build that run the same job
// have the same text.
std::string canonicalConfiguration(const GaParameters& parameters,
                                   const std::string& fitnessFileContent);

// The canonical configuration a checkpoint records and a resumed job must
// have: canonicalConfiguration without --checkpoint, --checkpoint-every,
// --resume and --verbose, which a job may change from one resume to the next.
std::string checkpointedConfiguration(const GaParameters& parameters,
                                      const std::string& fitnessFileContent);

// FNV-1a (64 bits) of canonical text.
std::uint64_t configurationDigest(const std::string& canonical);

// The key of the first line in which two canonical configurations differ;
// empty when they are the same.
std::string firstDifferingKey(const std::string& canonicalA, const std::string& canonicalB);

// The canonical text of a rank whose options were refused: its message.
std::string refusedConfiguration(const std::string& error);

// What the first difference between the server's canonical configuration
// and island islandRank's is, for the user: "KEY is 'A' on rank 0 and 'B' on
// rank R", or the island's own refusal of its options.
std::string describeConfigurationDifference(const std::string& server, const std::string& island,
                                            int islandRank);

// A value as TOML writes it: 20, 0.25, 'rastrigin', true, [0.0, 1.5].
std::string tomlText(const ConfigValue& value);
