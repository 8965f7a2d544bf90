#include "archipel/config/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "archipel/ga/fitness_source.h"
#include "archipel/ga/problem.h"

#ifndef ARCHIPEL_VERSION
#define ARCHIPEL_VERSION "unknown"
#endif

namespace {

// The options as typed (on the command line or in the config file), before
// conversion: conversion and checks are done here rather than by the parser,
// so that every bad value gets a message that names the option, the value
// and what is allowed.
struct RawOptions {
    std::string problem, dimension, geneBits, min, max, population, generations;
    std::string migrationPeriod, stagnationLimit, seed, target, timeLimit, evaluations, kernels;
    std::string migrants, migrationTopology, migrantIntake, migrationSchedule;
    std::string results, history, historyEvery, progress;
    bool progressGiven = false;  // --progress may come without a value
    std::string platform, deviceType;
    bool devicePerLocalRank = false;
    std::string fitness;
    std::string engine, deviceSequence;
    bool verbose = false;
    bool help = false, version = false, printConfig = false;
};

struct Checked {
    GaParameters parameters;
    std::string error;  // empty when every value was accepted
};

// Nine significant digits give back the same float when read again.
std::string exactFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string quoted(std::string_view name, const std::string& value) {
    return std::string(name) + " '" + value + "'";
}

template <typename Integer>
std::optional<Integer> parseInteger(const std::string& text) {
    Integer value{};
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (status != std::errc() || stop != end) return std::nullopt;
    return value;
}

template <typename Real>
std::optional<Real> parseFinite(const std::string& text) {
    Real value{};
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (status != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Sets target from text when text is given and lies in [low, high]; otherwise
// leaves a message in error. Nothing happens once an error is recorded.
template <typename Integer>
void convertInteger(std::string& error, std::string_view name, const std::string& text,
                    std::uint64_t low, std::uint64_t high, Integer& target) {
    if (!error.empty() || text.empty()) return;
    const auto value = parseInteger<std::uint64_t>(text);
    if (!value || *value < low || *value > high) {
        error = quoted(name, text) + ": allowed: an integer from " + std::to_string(low) + " to " +
                std::to_string(high);
        return;
    }
    target = static_cast<Integer>(*value);
}

template <typename Real>
void convertReal(std::string& error, std::string_view name, const std::string& text,
                 std::string_view allowed, Real& target) {
    if (!error.empty() || text.empty()) return;
    const auto value = parseFinite<Real>(text);
    if (!value) {
        error = quoted(name, text) + ": allowed: " + std::string(allowed);
        return;
    }
    target = *value;
}

std::string problemList() {
    return problemNames(", ");
}

void convertProblem(std::string& error, const std::string& text, GaParameters& parameters) {
    if (text.empty()) return;
    if (!findProblem(text)) {
        error = quoted("--problem", text) + ": allowed: " + problemList();
        return;
    }
    parameters.problem = text;
}

// The domain defaults to the problem's usual one; given bounds must be
// finite and min strictly below max.
void convertDomain(std::string& error, const RawOptions& raw, GaParameters& parameters) {
    if (!error.empty()) return;
    const Problem& problem = *findProblem(parameters.problem);
    parameters.min = problem.min;
    parameters.max = problem.max;
    convertReal(error, "--min", raw.min, "a finite number below --max", parameters.min);
    convertReal(error, "--max", raw.max, "a finite number above --min", parameters.max);
    if (error.empty() && !(parameters.min < parameters.max)) {
        error = "--min " + exactFloat(parameters.min) + " and --max " + exactFloat(parameters.max) +
                ": allowed: --min strictly below --max (the problem's domain is " +
                exactFloat(problem.min) + " to " + exactFloat(problem.max) + ")";
    }
}

// A user fitness replaces the built-in problem, so naming both is a
// contradiction. The file is checked here as well as on each island, so that a
// missing or empty one stops the job before any island opens its device.
void convertFitness(std::string& error, const RawOptions& raw, GaParameters& parameters) {
    if (!error.empty() || raw.fitness.empty()) return;
    if (!raw.problem.empty()) {
        error = quoted("--fitness", raw.fitness) + " and --problem '" + raw.problem +
                "': allowed: one of them (--fitness replaces the built-in problem)";
        return;
    }
    const std::string fault = userFitnessFileFault(raw.fitness);
    if (!fault.empty()) {
        error = quoted("--fitness", raw.fitness) + ": " + fault +
                "; allowed: a readable, non-empty OpenCL C file defining float fitness(const "
                "global float* x, uint dimension)";
        return;
    }
    parameters.fitnessFile = raw.fitness;
}

void convertOptional(std::string& error, const RawOptions& raw, GaParameters& parameters) {
    if (!error.empty()) return;
    if (!raw.seed.empty()) {
        std::uint64_t seed = 0;
        convertInteger(error, "--seed", raw.seed, 0, std::numeric_limits<std::uint64_t>::max(),
                       seed);
        if (error.empty()) parameters.seed = seed;
    }
    if (error.empty() && !raw.target.empty()) {
        float target = 0.0f;
        convertReal(error, "--target", raw.target, "a finite number (a fitness value)", target);
        if (error.empty()) parameters.target = target;
    }
    if (error.empty() && !raw.timeLimit.empty()) {
        double seconds = 0.0;
        convertReal(error, "--time-limit", raw.timeLimit, "a finite number of seconds above 0",
                    seconds);
        if (error.empty() && !(seconds > 0.0)) {
            error = quoted("--time-limit", raw.timeLimit) +
                    ": allowed: a finite number of seconds above 0";
        }
        if (error.empty()) parameters.timeLimitSeconds = seconds;
    }
    if (error.empty() && !raw.evaluations.empty()) {
        std::uint64_t evaluations = 0;
        convertInteger(error, "--evaluations", raw.evaluations, 1,
                       std::numeric_limits<std::uint64_t>::max(), evaluations);
        if (error.empty()) parameters.evaluations = evaluations;
    }
}

void convertMigrationPolicy(std::string& error, const RawOptions& raw, MigrationPolicy& policy) {
    if (!error.empty()) return;
    const auto intMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    if (!raw.migrants.empty()) {
        std::uint32_t migrants = 0;
        convertInteger(error, "--migrants", raw.migrants, 1, intMax, migrants);
        if (error.empty()) policy.maxMigrants = migrants;
    }
    if (error.empty() && !raw.migrationTopology.empty()) {
        const auto topology = findMigrationTopology(raw.migrationTopology);
        if (!topology) {
            error = quoted("--migration-topology", raw.migrationTopology) +
                    ": allowed: " + migrationTopologyNames(", ");
            return;
        }
        policy.topology = *topology;
    }
    convertInteger(error, "--migrant-intake", raw.migrantIntake, 1, intMax, policy.intake);
    if (error.empty() && !raw.migrationSchedule.empty()) {
        const auto schedule = findMigrationSchedule(raw.migrationSchedule);
        if (!schedule) {
            error = quoted("--migration-schedule", raw.migrationSchedule) +
                    ": allowed: asynchronous, synchronous";
            return;
        }
        policy.schedule = *schedule;
    }
}

// --progress alone (or true in a config file) means auto.
void convertProgress(std::string& error, const RawOptions& raw, RunRecords& records) {
    if (!error.empty() || !raw.progressGiven) return;
    const std::string& text = raw.progress;
    if (text.empty() || text == "auto" || text == "true") {
        records.progress = ProgressMode::whenTerminal;
    } else if (text == "always") {
        records.progress = ProgressMode::always;
    } else if (text == "never" || text == "false") {
        records.progress = ProgressMode::off;
    } else {
        error =
            quoted("--progress", text) + ": allowed: auto (the same as no value), always or never";
    }
}

void convertRecords(std::string& error, const RawOptions& raw, RunRecords& records) {
    if (!error.empty()) return;
    records.resultsFile = raw.results;
    records.historyFile = raw.history;
    convertInteger(error, "--history-every", raw.historyEvery, 1,
                   std::numeric_limits<std::uint32_t>::max(), records.historyEvery);
    if (error.empty() && !records.resultsFile.empty() &&
        records.resultsFile == records.historyFile) {
        error =
            quoted("--results", raw.results) + ": allowed: a file other than the --history file";
    }
    convertProgress(error, raw, records);
}

// The options that only choose or feed a device; the host engine opens none.
struct DeviceOnlyOption {
    const char* name;
    std::string value;  // as typed; empty: not given
};

std::vector<DeviceOnlyOption> deviceOnlyOptions(const RawOptions& raw) {
    return {{"--fitness", raw.fitness},
            {"--kernels", raw.kernels},
            {"--platform", raw.platform},
            {"--device-type", raw.deviceType},
            {"--device-per-local-rank", raw.devicePerLocalRank ? "true" : ""},
            {"--device-sequence", raw.deviceSequence}};
}

// The first device-only option given with the host engine is refused.
void convertEngine(std::string& error, const RawOptions& raw, GaParameters& parameters) {
    if (!error.empty() || raw.engine.empty()) return;
    const auto engine = findEngine(raw.engine);
    if (!engine) {
        error = quoted("--engine", raw.engine) + ": allowed: " + engineNames(", ");
        return;
    }
    parameters.engine = *engine;
    if (*engine != Engine::host) return;
    for (const DeviceOnlyOption& option : deviceOnlyOptions(raw)) {
        if (option.value.empty()) continue;
        error = quoted("--engine", raw.engine) + " and " + quoted(option.name, option.value) +
                ": allowed: one of them (the host engine breeds on the CPU and opens no "
                "OpenCL device; " +
                option.name + " needs --engine device)";
        return;
    }
}

void convertDeviceSequence(std::string& error, const RawOptions& raw, GaParameters& parameters) {
    if (!error.empty() || raw.deviceSequence.empty()) return;
    const auto sequence = findDeviceSequence(raw.deviceSequence);
    if (!sequence) {
        error = quoted("--device-sequence", raw.deviceSequence) +
                ": allowed: " + deviceSequenceNames(", ");
        return;
    }
    parameters.deviceSequence = *sequence;
}

// The population bound follows from the dimension: an island's genes are
// bounded as a whole.
std::uint64_t populationLimit(std::uint32_t dimension) {
    return std::min<std::uint64_t>(maxGenesPerIsland / dimension,
                                   std::numeric_limits<std::uint32_t>::max());
}

Checked convertOptions(const RawOptions& raw, const std::string& defaultKernelFile) {
    Checked checked{makeGaParameters(), {}};
    GaParameters& p = checked.parameters;
    std::string& error = checked.error;
    const auto intMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    convertProblem(error, raw.problem, p);
    convertInteger(error, "--dimension", raw.dimension, 1, maxDimension, p.dimension);
    convertInteger(error, "--gene-bits", raw.geneBits, 1, maxGeneBits, p.geneBits);
    if (error.empty()) {
        convertInteger(error, "--population", raw.population, minPopulationSize,
                       populationLimit(p.dimension), p.populationSize);
    }
    convertInteger(error, "--generations", raw.generations, 0,
                   std::numeric_limits<std::uint32_t>::max(), p.generations);
    convertInteger(error, "--migration-period", raw.migrationPeriod, 0, intMax, p.migrationPeriod);
    convertInteger(error, "--stagnation-limit", raw.stagnationLimit, 0, intMax, p.stagnationLimit);
    convertDomain(error, raw, p);
    convertFitness(error, raw, p);
    convertEngine(error, raw, p);
    convertDeviceSequence(error, raw, p);
    convertOptional(error, raw, p);
    convertMigrationPolicy(error, raw, p.migration);
    convertRecords(error, raw, p.records);
    p.max_int_value = deriveMaxIntValue(p.geneBits);
    p.kernelFile = raw.kernels.empty() ? defaultKernelFile : raw.kernels;
    p.verbose = raw.verbose;
    if (error.empty()) {
        error =
            convertDeviceChoice(raw.platform, raw.deviceType, raw.devicePerLocalRank, p.devices);
    }
    return checked;
}

// One row per option of a run, in --help's order: the text an option's value
// is kept in as typed (or the flag it sets), its help, the placeholder of its
// value and the default that --help shows (empty: none shown), taken from the
// parameters a run has when the option is not given.
struct OptionRow {
    const char* name;
    std::string RawOptions::*text;  // nullptr for a flag
    bool RawOptions::*flag;         // nullptr for an option with a value
    std::string help;
    const char* typeName;
    std::string shownDefault;
};

std::vector<OptionRow> optionRows() {
    using R = RawOptions;
    const GaParameters d = makeGaParameters();
    const auto text = [](auto number) { return std::to_string(number); };
    return {
        {"--problem", &R::problem, nullptr, "Function to minimise: " + problemList(), "NAME",
         d.problem},
        {"--dimension", &R::dimension, nullptr, "Variables (genes per chromosome)", "N",
         text(d.dimension)},
        {"--gene-bits", &R::geneBits, nullptr, "Bits per gene, 1 to " + text(maxGeneBits), "BITS",
         text(d.geneBits)},
        {"--min", &R::min, nullptr, "Lower bound of every variable (default: the problem's)", "X",
         ""},
        {"--max", &R::max, nullptr, "Upper bound of every variable (default: the problem's)", "X",
         ""},
        {"--population", &R::population, nullptr,
         "Individuals per island, at least " + text(minPopulationSize), "N",
         text(d.populationSize)},
        {"--generations", &R::generations, nullptr, "Generations per island", "N",
         text(d.generations)},
        {"--migration-period", &R::migrationPeriod, nullptr,
         "Generations between two emigrations of an island's best; 0: never", "N",
         text(d.migrationPeriod)},
        {"--stagnation-limit", &R::stagnationLimit, nullptr,
         "Generations without improvement before asking for migrants; 0: never", "N",
         text(d.stagnationLimit)},
        {"--migrants", &R::migrants, nullptr,
         "Most migrants in one answer, the best first (default: every better island)", "K", ""},
        {"--migration-topology", &R::migrationTopology, nullptr,
         "Islands whose rows may answer a request: " + migrationTopologyNames(", "), "NAME",
         migrationTopologyName(d.migration.topology)},
        {"--migrant-intake", &R::migrantIntake, nullptr,
         "Pending migrants an island receives per generation, at least 1", "N",
         text(d.migration.intake)},
        {"--migration-schedule", &R::migrationSchedule, nullptr,
         "When islands exchange migrants: asynchronous (whenever due) or synchronous (in rounds "
         "every migration period, the same result run after run with --seed)",
         "NAME", migrationScheduleName(d.migration.schedule)},
        {"--seed", &R::seed, nullptr,
         "Seed of the islands' generators (default: the calendar time)", "S", ""},
        {"--target", &R::target, nullptr, "Stop an island once its best fitness is F or lower", "F",
         ""},
        {"--time-limit", &R::timeLimit, nullptr, "Stop an island after this much run time",
         "SECONDS", ""},
        {"--evaluations", &R::evaluations, nullptr,
         "Stop an island at the first generation boundary at or past N fitness evaluations", "N",
         ""},
        {"--fitness", &R::fitness, nullptr,
         "OpenCL C file defining float fitness(const global float* x, uint dimension), "
         "evaluated on each island's device in place of --problem",
         "FILE.cl", ""},
        {"--engine", &R::engine, nullptr,
         "What breeds each island: device (its OpenCL device) or host (the CPU, no OpenCL "
         "driver needed)",
         "NAME", engineName(d.engine)},
        {"--device-sequence", &R::deviceSequence, nullptr,
         "Commands of a generation on the device: standard (4 writes, 3 kernels, 2 reads) or "
         "fused (1 write, 1 kernel, 2 reads; the same results)",
         "NAME", deviceSequenceName(d.deviceSequence)},
        {"--kernels", &R::kernels, nullptr, "Island kernel source file", "FILE", ""},
        {"--platform", &R::platform, nullptr,
         "OpenCL platform of every island: its index, or part of its name (default: rank mod "
         "platform count)",
         "INDEX|NAME", ""},
        {"--device-type", &R::deviceType, nullptr, "OpenCL device type: " + deviceTypeNames(),
         "TYPE", std::string(deviceTypeName(d.devices.type))},
        {"--device-per-local-rank", nullptr, &R::devicePerLocalRank,
         "Island i of a node takes device i mod the node's device count", nullptr, ""},
        {"--verbose", nullptr, &R::verbose, "Notes on standard error (seeds, devices, ...)",
         nullptr, ""},
        {"--results", &R::results, nullptr,
         "Write the run's results as JSON to this file when the job ends", "FILE", ""},
        {"--history", &R::history, nullptr,
         "Write every island's best and mean per generation as CSV to this file", "FILE", ""},
        {"--history-every", &R::historyEvery, nullptr,
         "Record every K-th generation (and each island's last) in the history", "K",
         text(d.records.historyEvery)},
    };
}

void describeOptions(CLI::App& app, RawOptions& raw) {
    for (const OptionRow& row : optionRows()) {
        if (row.flag) {
            app.add_flag(row.name, raw.*row.flag, row.help);
            continue;
        }
        CLI::Option* option = app.add_option(row.name, raw.*row.text, row.help);
        option->type_name(row.typeName);
        if (!row.shownDefault.empty()) option->default_str(row.shownDefault);
    }
    // Its value may be left out, which no row describes.
    app.add_option("--progress", raw.progress,
                   "Progress line on standard error once a second: auto (no value: when a "
                   "terminal), always, never")
        ->type_name("WHEN")
        ->expected(0, 1);
    app.set_config("--config", "", "Read options from this TOML file; the command line wins")
        ->type_name("FILE");
    // Modes of the program rather than options of a run: never read from a file.
    app.add_flag("--print-config", raw.printConfig,
                 "Print the effective configuration as a config file and exit")
        ->configurable(false);
    app.add_flag("--version", raw.version, "Print the version and exit")->configurable(false);
}

// The parser's own words, with the config file named where it is the cause.
// An unknown key in the file is reported as "INI was not able to parse KEY".
std::string describeParseError(const CLI::ParseError& e) {
    const std::string what = e.what();
    const std::string unknownKey = "INI was not able to parse ";
    if (dynamic_cast<const CLI::ConfigError*>(&e) && what.rfind(unknownKey, 0) == 0) {
        return "--config: unknown key '" + what.substr(unknownKey.size()) +
               "'; allowed: the long options' names without dashes (see --help)";
    }
    if (dynamic_cast<const CLI::FileError*>(&e)) return "--config: " + what;
    return what + " (see --help)";
}

// The options keep what was typed as text, and an absent option is an empty
// text: a value given as empty ("--dimension ''", "dimension = ''") would
// otherwise pass for the default.
std::string emptyValueError(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        // Flags, and options whose value may be left out (--progress).
        if (option->get_type_size() == 0 || option->get_expected_min() == 0) continue;
        if (option->count() == 0) continue;
        for (const std::string& value : option->results()) {
            if (value.empty())
                return option->get_name() + " '': allowed: a value, not an empty one";
        }
    }
    return {};
}

}  // namespace

OptionsOutcome parseArchipelOptions(int argc, const char* const* argv,
                                    const std::string& defaultKernelFile) {
    CLI::App app{
        "archipel: an island-model genetic algorithm; rank 0 is the migration server, "
        "every other rank an island on its own OpenCL device.",
        "archipel"};
    app.allow_config_extras(CLI::config_extras_mode::error);
    RawOptions raw;
    describeOptions(app, raw);
    OptionsOutcome outcome;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        outcome.action = OptionsAction::ExitSuccess;
        outcome.text = app.help();
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.action = OptionsAction::ExitFailure;
        outcome.error = describeParseError(e);
        return outcome;
    }
    if (const std::string empty = emptyValueError(app); !empty.empty()) {
        outcome.action = OptionsAction::ExitFailure;
        outcome.error = empty;
        return outcome;
    }
    raw.progressGiven = app.count("--progress") > 0;
    if (raw.version) {
        outcome.action = OptionsAction::ExitSuccess;
        outcome.text = "archipel " ARCHIPEL_VERSION "\n";
        return outcome;
    }
    Checked checked = convertOptions(raw, defaultKernelFile);
    if (!checked.error.empty()) {
        outcome.action = OptionsAction::ExitFailure;
        outcome.error = checked.error;
        return outcome;
    }
    outcome.parameters = checked.parameters;
    if (raw.printConfig) {
        outcome.action = OptionsAction::ExitSuccess;
        outcome.text = formatConfigFile(outcome.parameters);
    }
    return outcome;
}

namespace {

std::string exactDouble(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A TOML string: a literal string in single quotes unless the text holds
// one, then a basic string in double quotes.
std::string tomlString(const std::string& text) {
    return text.find('\'') == std::string::npos ? "'" + text + "'" : "\"" + text + "\"";
}

const char* progressName(ProgressMode mode) {
    switch (mode) {
        case ProgressMode::whenTerminal:
            return "auto";
        case ProgressMode::always:
            return "always";
        case ProgressMode::off:
            break;
    }
    return "never";
}

void formatRecords(std::ostringstream& out, const RunRecords& records) {
    if (!records.resultsFile.empty())
        out << "results = " << tomlString(records.resultsFile) << "\n";
    if (!records.historyFile.empty())
        out << "history = " << tomlString(records.historyFile) << "\n";
    out << "history-every = " << records.historyEvery << "\n";
    out << "progress = " << tomlString(progressName(records.progress)) << "\n";
}

void formatDeviceChoice(std::ostringstream& out, const DeviceChoice& devices) {
    if (!devices.platform.empty()) {
        out << "platform = " << tomlString(devices.platform) << "\n";
    } else {
        out << "# platform: none; island r takes platform r mod the platform count\n";
    }
    out << "device-type = '" << deviceTypeName(devices.type) << "'\n";
    out << "device-per-local-rank = " << (devices.perLocalRank ? "true" : "false") << "\n";
}

}  // namespace

std::string formatConfigFile(const GaParameters& p) {
    std::ostringstream out;
    out << "# archipel configuration; read it back with --config FILE\n";
    if (p.fitnessFile.empty()) {
        out << "problem = " << tomlString(p.problem) << "\n";
    } else {
        out << "fitness = " << tomlString(p.fitnessFile) << "\n";
    }
    out << "dimension = " << p.dimension << "\n";
    out << "gene-bits = " << p.geneBits << "\n";
    out << "min = " << exactFloat(p.min) << "\n";
    out << "max = " << exactFloat(p.max) << "\n";
    out << "population = " << p.populationSize << "\n";
    out << "generations = " << p.generations << "\n";
    out << "migration-period = " << p.migrationPeriod << "\n";
    out << "stagnation-limit = " << p.stagnationLimit << "\n";
    if (p.migration.maxMigrants) {
        out << "migrants = " << *p.migration.maxMigrants << "\n";
    } else {
        out << "# migrants: no limit; an answer carries every better island's row\n";
    }
    out << "migration-topology = " << tomlString(migrationTopologyName(p.migration.topology))
        << "\n";
    out << "migrant-intake = " << p.migration.intake << "\n";
    if (p.migration.schedule != MigrationSchedule::asynchronous) {
        out << "migration-schedule = " << tomlString(migrationScheduleName(p.migration.schedule))
            << "\n";
    }
    if (p.seed) {
        out << "seed = " << *p.seed << "\n";
    } else {
        out << "# seed: none; each island seeds from the calendar time\n";
    }
    if (p.target) out << "target = " << exactFloat(*p.target) << "\n";
    if (p.timeLimitSeconds) out << "time-limit = " << exactDouble(*p.timeLimitSeconds) << "\n";
    if (p.evaluations) out << "evaluations = " << *p.evaluations << "\n";
    out << "engine = " << tomlString(engineName(p.engine)) << "\n";
    const bool device = p.engine == Engine::device;
    if (device) {
        out << "device-sequence = " << tomlString(deviceSequenceName(p.deviceSequence)) << "\n";
        out << "kernels = " << tomlString(p.kernelFile) << "\n";
    } else {
        out << "# device-sequence, kernels, platform, device-type, device-per-local-rank: none; "
               "the host engine opens no device\n";
    }
    out << "verbose = " << (p.verbose ? "true" : "false") << "\n";
    if (device) formatDeviceChoice(out, p.devices);
    formatRecords(out, p.records);
    return out.str();
}
