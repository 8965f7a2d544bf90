// The options of a run, each declared once as a row: its name, where its
// value goes in the parameters and how it is checked (a typed CLI11 option
// with its validator), its help, its shown default and its value in the
// effective configuration. --help, the config file, --print-config, the
// results file's configuration and docs/options.md are all made from them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archipel/config/effective_configuration.h"
#include "archipel/ga/ga_parameters.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

// Where the parsed options go: the parameters, and the device texts that
// convertDeviceChoice checks once every option is known.
struct ParsedOptions {
    GaParameters parameters;
    std::string platform, deviceType;
};

// The TOML type a config file must give an option's value.
enum class ConfigKind { integer, real, text, flag };

struct OptionRow {
    const char* name;  // "--dimension"
    ConfigKind kind;
    std::string help;
    const char* typeName;           // placeholder of the value in --help; nullptr for a flag
    std::string shownDefault;       // default --help shows; empty: none shown
    std::string allowed;            // what docs/options.md says is allowed
    std::string documentedDefault;  // its default there; empty: shownDefault
    // Adds the typed option and its check to app, bound to where it goes.
    std::function<CLI::Option*(CLI::App&, const char* name, ParsedOptions&)> bind;
    // Its value in the effective configuration; nullopt: none in this run.
    std::function<std::optional<ConfigValue>(const GaParameters&)> value;
    const char* absentNote;  // --print-config's comment when there is no value; nullptr: none
    // Only chooses or feeds a device: refused with the host engine, which opens none.
    bool deviceOnly = false;
    // A config file may give it as a list, one value per variable (each
    // variable's bound: GaParameters::bounds).
    bool listPerVariable = false;
};

// Every option of a run, in --help's order.
const std::vector<OptionRow>& optionRows();

// The row of a config file's key (the name without dashes); nullptr when none.
const OptionRow* findOptionRow(const std::string& key);

// The key of a row: its name without the dashes.
std::string configKey(const OptionRow& row);

// "NAME 'value'" for messages, the value cut to a readable length and its
// line ends shown as \n, so that a message stays one short line.
std::string quoted(const std::string& name, const std::string& value);

// Nine significant digits give back the same float when read again,
// seventeen the same double.
std::string exactFloat(float value);
std::string exactDouble(double value);
