// The config file (--config FILE): TOML, one key per option of a run, its
// value of the option's type. Read and written with toml++, so that types,
// line numbers and quoting are TOML's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"

// A key of the file with its value as the option's text (what the command
// line would have given), and its line for messages.
struct ConfigItem {
    std::string key;
    std::string text;
    std::uint32_t line = 0;
};

// A key of the file that takes a list of numbers (OptionRow::listPerVariable)
// given one: each entry a finite float, one per variable, which the options'
// checks count against the dimension.
struct ConfigList {
    std::string key;
    std::vector<float> values;
    std::uint32_t line = 0;
};

struct ConfigRead {
    std::vector<ConfigItem> items;  // in the file's order
    std::vector<ConfigList> lists;  // in the file's order
    std::string error;              // one line naming the file; empty when read
};

// Reads the file at path (a regular file of bounded size, user_file.h) and
// checks that it is TOML whose keys are options of a run, each with a value
// of the option's type, or a list of numbers where the option takes one.
ConfigRead readConfigFile(const std::string& path);

// "--config 'PATH' line N" for messages about a key of the file.
std::string configPlace(const std::string& path, std::uint32_t line);

// The parameters as a config file that --config reads back to the same run.
std::string formatConfigFile(const GaParameters& parameters);
