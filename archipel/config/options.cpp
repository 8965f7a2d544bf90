#include "archipel/config/options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <limits>
#include <vector>

#include "archipel/config/config_file.h"
#include "archipel/config/island_algorithms.h"
#include "archipel/config/island_memory.h"
#include "archipel/config/option_rows.h"
#include "archipel/ga/fitness_source.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/user_file.h"
#include "archipel/objective/bounds_file.h"
#include "archipel/objective/user_objective.h"

#ifndef ARCHIPEL_VERSION
#define ARCHIPEL_VERSION "unknown"
#endif

namespace {

// What the command line holds beyond the options of a run.
struct Modes {
    std::string configFile;
    bool printConfig = false, version = false;
};

void describeOptions(CLI::App& app, ParsedOptions& parsed, Modes& modes) {
    for (const OptionRow& row : optionRows()) {
        CLI::Option* option = row.bind(app, row.name, parsed);
        option->description(row.help);
        if (row.typeName) option->type_name(row.typeName);
        if (!row.shownDefault.empty()) option->default_str(row.shownDefault);
    }
    app.add_option("--config", modes.configFile,
                   "Read options from this TOML file; the command line wins")
        ->type_name("FILE");
    app.add_flag("--print-config", modes.printConfig,
                 "Print the effective configuration as a config file and exit");
    app.add_flag("--version", modes.version, "Print the version and exit");
}

// The option a parser message begins with ("--dimension: ...").
std::string optionOf(const std::string& what) {
    return what.substr(0, what.find(':'));
}

// The parser's errors in the program's words. A check's own message follows
// the option's name that CLI11 puts before it.
std::string describeParseError(const CLI::ParseError& e, const CLI::App& app) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ValidationError*>(&e)) return what.substr(what.find(": ") + 2);
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        const std::vector<std::string> extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        if (first.rfind("-", 0) == 0) {
            return quoted("unknown option", first) + "; allowed: the options --help lists";
        }
        return quoted("value", first) +
               " without an option; allowed: options, each value after its option (see --help)";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        const std::string option = optionOf(what);
        if (what.find("missing") != std::string::npos) {
            return option + " without its value; allowed: " + option + " VALUE (see --help)";
        }
        return option +
               " given more than once, or with a value it does not take; allowed: once "
               "(see --help)";
    }
    return what + " (see --help)";
}

// The config file's values for the options the command line left out, and
// into lists its lists of such options (min, max), which no option holds.
std::string applyConfigFile(CLI::App& app, const std::string& path,
                            std::vector<ConfigList>& lists) {
    ConfigRead read = readConfigFile(path);
    if (!read.error.empty()) return read.error;
    for (ConfigList& list : read.lists) {
        if (app.get_option("--" + list.key)->count() == 0) lists.push_back(std::move(list));
    }
    for (const ConfigItem& item : read.items) {
        CLI::Option* option = app.get_option("--" + item.key);
        if (option->count() > 0) continue;
        option->add_result(item.text);
        try {
            option->run_callback();
        } catch (const CLI::ParseError& e) {
            return configPlace(path, item.line) + ": " + describeParseError(e, app);
        }
    }
    return {};
}

// Whether a row's option was given: on the command line or in the config
// file, a flag only when set.
bool given(const CLI::App& app, const OptionRow& row) {
    const CLI::Option* option = app.get_option(row.name);
    if (option->count() == 0) return false;
    return row.kind != ConfigKind::flag || option->as<bool>();
}

std::string givenText(const CLI::App& app, const OptionRow& row) {
    const CLI::Option* option = app.get_option(row.name);
    return option->results().empty() ? std::string() : option->results().back();
}

// The population bound follows from the dimension: an island's genes are
// bounded as a whole.
std::string checkPopulation(const GaParameters& p) {
    const std::uint64_t limit = std::min<std::uint64_t>(maxGenesPerIsland / p.dimension,
                                                        std::numeric_limits<std::uint32_t>::max());
    if (p.populationSize <= limit) return {};
    return quoted("--population", std::to_string(p.populationSize)) +
           ": allowed: an integer from " + std::to_string(minPopulationSize) + " to " +
           std::to_string(limit) + " at --dimension " + std::to_string(p.dimension) +
           " (population x dimension at most " + std::to_string(maxGenesPerIsland) + " genes)";
}

// The problem's value at the domain's corners: every variable at its lower
// bound, every one at its upper, and the two alternations, which give each
// pair of neighbours (Rosenbrock's terms) every corner of its own. The terms
// grow fastest towards the corners, so a value that overflows float anywhere
// does there.
std::string checkProblemFitsFloat(const Problem& problem, const GaParameters& p,
                                  const std::string& configFile) {
    const VariableBounds domain = p.bounds ? *p.bounds : sharedBounds(p.min, p.max, p.dimension);
    std::vector<float> corner(p.dimension);
    for (int pattern = 0; pattern < 4; ++pattern) {
        for (std::uint32_t j = 0; j < p.dimension; ++j) {
            const bool atMax = pattern < 2 ? pattern == 1 : (j % 2 == 0) == (pattern == 2);
            corner[j] = atMax ? domain.upper[j] : domain.lower[j];
        }
        const float value = problemFitness(problem, corner.data(), p.dimension);
        if (std::isfinite(value)) continue;
        const std::string given =
            p.boundsListed ? quoted("--config", configFile) + " lists min and max"
            : p.bounds     ? quoted("--bounds", p.boundsFile)
                           : "--min " + exactFloat(p.min) + " and --max " + exactFloat(p.max);
        return given + ": " + problem.name +
               "'s value overflows a float at a corner of the domain (dimension " +
               std::to_string(p.dimension) +
               "); allowed: a domain on which it stays finite (the problem's domain is " +
               exactFloat(problem.min) + " to " + exactFloat(problem.max) + ")";
    }
    return {};
}

// The domain defaults to the problem's usual one (the default problem's
// with a user fitness); given bounds must have min strictly below max.
std::string checkDomain(const CLI::App& app, GaParameters& p, const std::string& configFile) {
    const Problem& problem = *findProblem(p.problem);
    if (app.count("--min") == 0) p.min = problem.min;
    if (app.count("--max") == 0) p.max = problem.max;
    p.domainGiven = app.count("--min") > 0 || app.count("--max") > 0;
    if (!(p.min < p.max)) {
        return "--min " + exactFloat(p.min) + " and --max " + exactFloat(p.max) +
               ": allowed: --min strictly below --max (the problem's domain is " +
               exactFloat(problem.min) + " to " + exactFloat(problem.max) + ")";
    }
    return p.fitnessFile.empty() ? checkProblemFitsFloat(problem, p, configFile) : std::string();
}

const ConfigList* findList(const std::vector<ConfigList>& lists, const char* key) {
    for (const ConfigList& list : lists) {
        if (list.key == key) return &list;
    }
    return nullptr;
}

// A config file's min = [..] and max = [..] give every variable its own
// bounds, as a bounds file does: both lists, then, and no bounds file. The
// lists of a file that gives one alone, or one beside a number (the
// command line's or the file's), are refused: half a run's variables
// bounded each by their own and half by one domain has no meaning.
std::string checkListedBounds(const CLI::App& app, GaParameters& p, const std::string& configFile,
                              const std::vector<ConfigList>& lists) {
    if (lists.empty()) return {};
    const ConfigList* lower = findList(lists, "min");
    const ConfigList* upper = findList(lists, "max");
    const ConfigList& first = lower ? *lower : *upper;
    const std::string place = configPlace(configFile, first.line) + ": " + first.key + " = [..]";
    const char* bothLists =
        "allowed: min and max both lists, one bound per variable, or both numbers (one domain "
        "for every variable)";
    if (!p.boundsFile.empty()) {
        return place + " and " + quoted("--bounds", p.boundsFile) +
               ": allowed: one of them (each gives every variable its own bounds)";
    }
    if (!lower || !upper) {
        const char* other = lower ? "--max" : "--min";
        const std::string otherGiven =
            app.count(other) > 0
                ? " and " + quoted(other, givenText(app, *findOptionRow(other + 2))) + " a number"
                : std::string(" without ") + (other + 2) + " = [..]";
        return place + otherGiven + "; " + bothLists;
    }
    VariableBounds bounds{lower->values, upper->values};
    const std::string fault = boundsFault(bounds, p.dimension);
    if (!fault.empty()) {
        return configPlace(configFile, lower->line) + ": min = [..] and max = [..] (line " +
               std::to_string(upper->line) + "): " + fault +
               "; allowed: lists of one finite number per variable of --dimension " +
               std::to_string(p.dimension) + ", each min below its max";
    }
    p.bounds = std::move(bounds);
    p.boundsListed = true;
    return {};
}

// A bounds file gives every variable its own domain, so it replaces
// --min/--max rather than mixing with them.
std::string checkBounds(const CLI::App& app, GaParameters& p, const std::string& configFile,
                        const std::vector<ConfigList>& lists) {
    if (!lists.empty()) return checkListedBounds(app, p, configFile, lists);
    if (p.boundsFile.empty()) return {};
    const std::string bounds = quoted("--bounds", p.boundsFile);
    for (const char* name : {"--min", "--max"}) {
        if (app.count(name) == 0) continue;
        return bounds + " and " + quoted(name, givenText(app, *findOptionRow(name + 2))) +
               ": allowed: one of them (the bounds file gives each variable its own bounds)";
    }
    BoundsFile file = readBoundsFile(p.boundsFile, p.dimension);
    if (!file.fault.empty()) {
        return file.fault + "; allowed: " + userFileAllowed() +
               " with one finite pair lower < upper per variable of --dimension " +
               std::to_string(p.dimension) +
               ", as CSV lines lower,upper or TOML arrays min = [..], max = [..] (FILE.toml)";
    }
    p.bounds = std::move(file.bounds);
    return {};
}

// What --fitness allows of a file of path's kind (its ending), for messages.
std::string fitnessAllowed(const std::string& path) {
    if (path.ends_with(".so")) {
        return "a regular file, a shared library defining archipel_fitness (or FILE.cl, "
               "FILE.py)";
    }
    if (path.ends_with(".py")) {
        return userFileAllowed() + " of Python defining fitness(x) (or FILE.cl, FILE.so)";
    }
    return userFileAllowed() +
           " of OpenCL C defining float fitness(const global float* x, uint dimension) (or "
           "FILE.so, FILE.py)";
}

// What the ranks compare of the --fitness file: its text (OpenCL C, Python),
// or for a shared library, which dlopen maps and which may be large, the
// digest of its bytes.
std::string readFitnessContent(const std::string& path, std::string& content) {
    if (path.ends_with(".so")) {
        const UserFileDigest digest = digestUserFile(path);
        if (digest.fault.empty()) content = sharedLibraryContent(digest.digest);
        return digest.fault;
    }
    FitnessSource source = readFitnessSource(path);
    content = std::move(source.text);
    return source.fault;
}

// A user fitness replaces the built-in problem, so naming both is a
// contradiction. The file is read here as well as on each island, so that a
// missing or empty one stops the job before any island opens its device.
std::string checkFitness(const CLI::App& app, const GaParameters& p, std::string& content) {
    if (p.fitnessFile.empty()) {
        if (p.fitnessArgument.empty()) return {};
        return quoted("--fitness-argument", p.fitnessArgument) +
               " without --fitness; allowed: with --fitness FILE.so or FILE.py, whose init "
               "takes it";
    }
    if (app.count("--problem") > 0) {
        return quoted("--fitness", p.fitnessFile) + " and " +
               quoted("--problem", givenText(app, *findOptionRow("problem"))) +
               ": allowed: one of them (--fitness replaces the built-in problem)";
    }
    const std::string fault = readFitnessContent(p.fitnessFile, content);
    if (!fault.empty()) {
        return quoted("--fitness", p.fitnessFile) + ": " + fault +
               "; allowed: " + fitnessAllowed(p.fitnessFile);
    }
    if (!p.fitnessArgument.empty() && !isInProcessObjective(p.fitnessFile)) {
        return quoted("--fitness-argument", p.fitnessArgument) + " and " +
               quoted("--fitness", p.fitnessFile) +
               ": allowed: --fitness-argument with a FILE.so or FILE.py objective (OpenCL C "
               "takes no argument)";
    }
    if (!isInProcessObjective(p.fitnessFile) && callsPrintf(content)) {
        return quoted("--fitness", p.fitnessFile) +
               ": calls printf, whose lines the driver would mix into the job's standard output; "
               "allowed: " +
               fitnessAllowed(p.fitnessFile) +
               " without printf (a value to inspect can be returned as the fitness)";
    }
    return {};
}

// The first device-only option given with the host engine is refused.
// OpenCL C fitness is built into the device's program, so it needs the
// device engine; an objective evaluated in the process runs on either.
std::string checkEngine(const CLI::App& app, const GaParameters& p) {
    if (p.engine != Engine::host) return {};
    if (!p.fitnessFile.empty() && !isInProcessObjective(p.fitnessFile)) {
        return quoted("--engine", "host") + " and " + quoted("--fitness", p.fitnessFile) +
               ": allowed: one of them (OpenCL C fitness is evaluated on the island's device; "
               "it needs --engine device, or give the objective as FILE.so or FILE.py)";
    }
    for (const OptionRow& row : optionRows()) {
        if (!row.deviceOnly || !given(app, row)) continue;
        return quoted("--engine", "host") + " and " + quoted(row.name, givenText(app, row)) +
               ": allowed: one of them (the host engine breeds on the CPU and opens no OpenCL "
               "device; " +
               row.name + " needs --engine device)";
    }
    return {};
}

// What only a device engine runs: OpenCL C fitness, built into the device's
// program, and the options that choose or feed a device.
bool needsDevice(const CLI::App& app, const GaParameters& p) {
    if (!p.fitnessFile.empty() && !isInProcessObjective(p.fitnessFile)) return true;
    for (const OptionRow& row : optionRows()) {
        if (row.deviceOnly && given(app, row)) return true;
    }
    return false;
}

// Without --engine (or with --engine auto) a run with options leaves the
// engine to each island's devices (Engine::automatic), unless what it asks
// for needs a device. The standard job, without options, keeps its device.
void chooseDefaultEngine(const CLI::App& app, GaParameters& p, bool withOptions) {
    const bool chosen = app.count("--engine") > 0 && p.engine != Engine::automatic;
    if (chosen || !withOptions || jobHasRealRows(p)) return;
    p.engine = needsDevice(app, p) ? Engine::device : Engine::automatic;
}

// Options that time something the run does not do would do nothing.
std::string checkIdleTimings(const CLI::App& app, const GaParameters& p) {
    if (app.count("--checkpoint-every") > 0 && p.checkpoints.file.empty()) {
        return quoted("--checkpoint-every", givenText(app, *findOptionRow("checkpoint-every"))) +
               " without --checkpoint; allowed: with --checkpoint FILE, whose checkpoints it "
               "times";
    }
    if (app.count("--kernel-timeout") > 0 && p.fitnessFile.empty()) {
        return quoted("--kernel-timeout", givenText(app, *findOptionRow("kernel-timeout"))) +
               " without --fitness; allowed: with --fitness FILE, whose generations it guards";
    }
    return {};
}

// A real-valued strategy runs over double rows on the host engine, or with
// --engine device (the default with an OpenCL C objective) L-SHADE builds
// its trials on the island's device and an OpenCL C objective evaluates
// them there; CMA-ES samples on the host either way. Given only
// --evaluations, its generations do not cap the run: its generations shrink
// as its population does.
std::string checkAlgorithm(const CLI::App& app, GaParameters& p) {
    if (!p.islandAlgorithms.file.empty()) {
        const std::string fault = readIslandAlgorithms(p.islandAlgorithms.file, p.islandAlgorithms);
        if (!fault.empty()) return fault;
    }
    if (!jobHasRealRows(p)) return {};
    const bool mixed = !p.islandAlgorithms.file.empty() || p.islandAlgorithms.inTurn.size() > 1;
    const std::string algorithm =
        p.islandAlgorithms.file.empty()
            ? quoted("--algorithm", p.islandAlgorithms.inTurn.empty()
                                        ? std::string(algorithmName(p.algorithm))
                                        : algorithmListText(p.islandAlgorithms.inTurn))
            : quoted("--island-algorithms", p.islandAlgorithms.file);
    const bool openClObjective = !p.fitnessFile.empty() && !isInProcessObjective(p.fitnessFile);
    // An OpenCL C objective lives on the device; the rest is the host's
    // unless the device is asked for. Islands of different strategies share
    // the host engine.
    if (app.count("--engine") == 0 || p.engine == Engine::automatic) {
        p.engine = openClObjective && !mixed ? Engine::device : Engine::host;
    }
    if (mixed && (p.engine == Engine::device || openClObjective)) {
        return algorithm +
               (openClObjective ? " and " + quoted("--fitness", p.fitnessFile)
                                : " and " + quoted("--engine", "device")) +
               ": allowed: islands of different strategies on the host engine, with a "
               "built-in problem or a FILE.so or FILE.py objective";
    }
    if (p.engine == Engine::device && p.algorithm == Algorithm::cmaes && !openClObjective) {
        return algorithm + " and " + quoted("--engine", "device") +
               ": allowed: --engine host, or --engine device with a FILE.cl objective (CMA-ES "
               "samples on the host; the device evaluates OpenCL C objectives)";
    }
    // The GA's kernels and their sequences are not in a real strategy's
    // program, which is its own.
    for (const char* name : {"--device-sequence", "--kernels"}) {
        const OptionRow& row = *findOptionRow(name + 2);
        if (!given(app, row)) continue;
        return algorithm + " and " + quoted(name, givenText(app, row)) + ": allowed: " + name +
               " with --algorithm ga (the real-valued strategies build "
               "a program of their own)";
    }
    p.real.populationGiven = app.count("--population") > 0;
    if (jobRuns(p, Algorithm::de) && p.real.populationGiven &&
        p.populationSize < p.real.de.finalPopulation) {
        return quoted("--population", std::to_string(p.populationSize)) +
               ": allowed with --algorithm de: at least --de-final-population (" +
               std::to_string(p.real.de.finalPopulation) + ")";
    }
    if (p.evaluations && app.count("--generations") == 0) {
        p.generations = std::numeric_limits<std::uint32_t>::max();
    }
    return {};
}

std::string checkRecords(const RunRecords& records) {
    if (!records.resultsFile.empty() && records.resultsFile == records.historyFile) {
        return quoted("--results", records.resultsFile) +
               ": allowed: a file other than the --history file";
    }
    return {};
}

std::string checkNodeMemory(const GaParameters& p) {
    const auto node = readNodeMemory();
    return node ? islandMemoryProblem(p, *node) : std::string();
}

// The preset chooses every operator, and when islands ask for migrants,
// where the option of its own was not given.
void applyPreset(const CLI::App& app, GaParameters& p) {
    const OperatorChoice preset = presetOperators(p.preset);
    OperatorChoice& operators = p.operators;
    if (app.count("--gene-code") == 0) operators.geneCode = preset.geneCode;
    if (app.count("--mutation-pattern") == 0) operators.pattern = preset.pattern;
    if (app.count("--mutation") == 0) operators.mutation = preset.mutation;
    if (app.count("--mutation-rate") == 0) operators.mutationRate = preset.mutationRate;
    if (app.count("--crossover") == 0) operators.crossover = preset.crossover;
    if (app.count("--migrant-requests") == 0)
        p.migration.requests = presetMigrantRequests(p.preset);
}

// The checks of options against each other, once every value is in.
std::string checkTogether(const CLI::App& app, ParsedOptions& parsed, std::string& fitnessContent,
                          const std::string& configFile, const std::vector<ConfigList>& lists,
                          bool withOptions) {
    GaParameters& p = parsed.parameters;
    p.max_int_value = deriveMaxIntValue(p.geneBits);
    applyPreset(app, p);
    std::string error = checkPopulation(p);
    if (error.empty()) error = checkAlgorithm(app, p);
    if (error.empty()) error = checkBounds(app, p, configFile, lists);
    if (error.empty()) error = checkDomain(app, p, configFile);
    if (error.empty()) error = checkFitness(app, p, fitnessContent);
    if (error.empty()) error = checkEngine(app, p);
    if (error.empty()) chooseDefaultEngine(app, p, withOptions);
    if (error.empty()) error = checkRecords(p.records);
    if (error.empty()) error = checkIdleTimings(app, p);
    if (error.empty()) error = checkNodeMemory(p);
    if (!error.empty()) return error;
    return convertDeviceChoice(parsed.platform, parsed.deviceType, p.devices.perLocalRank,
                               p.devices);
}

constexpr const char* programDescription =
    "archipel: an island-model genetic algorithm; rank 0 is the migration server, every other "
    "rank an island on its own OpenCL device.";

// The end of --help (and of the man page made from it): how a job starts,
// with commands whose options tests/config parse as they stand.
constexpr const char* programExamples =
    "Examples:\n"
    "  archipel-launch -n 5 archipel\n"
    "      The standard job: the server and 4 islands; the server's last line\n"
    "      holds every island's final fitness.\n"
    "  archipel-launch -n 9 archipel --problem schwefel --dimension 100 --gene-bits 10 "
    "--preset robust --engine host --results run.json\n"
    "      8 islands on the CPU without OpenCL, the results in run.json.\n"
    "  mpiexec -n 5 archipel --fitness f.py --dimension 4 --history run.csv\n"
    "      Your own objective in Python; archipel-plot run.csv -o run.pdf draws\n"
    "      its history.\n"
    "  srun --mpi=pmix archipel --device-per-local-rank --results run.json\n"
    "      Under Slurm, one island per GPU of each node (--mpi=pmi2 with MPICH).\n"
    "\n"
    "archipel runs as an MPI job of 2 or more processes: start it with archipel-launch\n"
    "(scripts/launch in the source tree), mpiexec or srun. The server waits for one key\n"
    "before it ends: press Enter, or give the job no input (</dev/null).\n";

// An option's cell in docs/options.md: its name and placeholder.
std::string optionCell(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    if (option.get_type_size() == 0 || type.empty()) return "`" + option.get_name() + "`";
    if (option.get_expected_min() == 0) return "`" + option.get_name() + "[=" + type + "]`";
    return "`" + option.get_name() + " " + type + "`";
}

std::string tableCell(std::string text) {
    for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) {
        text.replace(at, 1, "\\|");
    }
    return text;
}

// The default docs/options.md shows: the row's words, or the default --help
// shows, a name in code type.
std::string documentedDefault(const OptionRow& row) {
    if (!row.documentedDefault.empty() || row.shownDefault.empty()) return row.documentedDefault;
    return row.kind == ConfigKind::text ? "`" + row.shownDefault + "`" : row.shownDefault;
}

OptionsOutcome failure(std::string error) {
    OptionsOutcome outcome;
    outcome.action = OptionsAction::ExitFailure;
    outcome.error = std::move(error);
    return outcome;
}

OptionsOutcome success(std::string text) {
    OptionsOutcome outcome;
    outcome.action = OptionsAction::ExitSuccess;
    outcome.text = std::move(text);
    return outcome;
}

}  // namespace

OptionsOutcome parseArchipelOptions(int argc, const char* const* argv,
                                    const std::string& defaultKernelFile) {
    ParsedOptions parsed{makeGaParameters(), {}, {}};
    parsed.parameters.kernelFile = defaultKernelFile;
    Modes modes;
    CLI::App app{programDescription, "archipel"};
    describeOptions(app, parsed, modes);
    app.footer(programExamples);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return success(app.help());
    } catch (const CLI::ParseError& e) {
        return failure(describeParseError(e, app));
    }
    if (modes.version) return success("archipel " ARCHIPEL_VERSION "\n");
    std::vector<ConfigList> lists;
    if (app.count("--config") > 0) {
        if (modes.configFile.empty()) return failure("--config '': allowed: a file name");
        if (std::string error = applyConfigFile(app, modes.configFile, lists); !error.empty()) {
            return failure(std::move(error));
        }
    }
    OptionsOutcome outcome;
    if (std::string error = checkTogether(app, parsed, outcome.fitnessFileContent, modes.configFile,
                                          lists, argc > (modes.printConfig ? 2 : 1));
        !error.empty()) {
        return failure(std::move(error));
    }
    outcome.parameters = parsed.parameters;
    if (modes.printConfig) {
        outcome.action = OptionsAction::ExitSuccess;
        outcome.text = formatConfigFile(outcome.parameters);
        outcome.printsConfiguration = true;
    }
    return outcome;
}

std::string optionsPage() {
    ParsedOptions parsed{makeGaParameters(), {}, {}};
    Modes modes;
    CLI::App app{programDescription, "archipel"};
    describeOptions(app, parsed, modes);
    std::string page =
        "# Options\n\n"
        "<!-- Made by build/archipel/config/options_doc from the options' rows "
        "(archipel/config/option_rows.cpp); tests/config check it. -->\n\n"
        "With no options both programs run the standard job, exactly. Options come after the "
        "program's name, the MPI launcher's own before it. A config file (`--config FILE`) "
        "gives the same options as TOML keys without the dashes, each value of the option's "
        "own type (a number unquoted, a name or path as a string, a flag `true` or `false`; `min` "
        "and `max` also as lists of numbers, one bound per variable); "
        "the command line wins over the file. `--config`, `--bounds` and a `--fitness` file of "
        "OpenCL C or Python take " +
        userFileAllowed() +
        "; a `--fitness` shared library takes a regular file of any size.\n\n"
        "Bounds follow one rule: the bounds you give (`--min`/`--max`, `--bounds`, a config "
        "file's `min`/`max`) win over a `--fitness` objective's own (`archipel_bounds`, "
        "`bounds()`), and the job says so in one line on standard error; without them the "
        "objective's own bounds hold, else the problem's domain. The results file and "
        "`--print-config` record the bounds searched.\n\n| option | default | "
        "allowed |\n|---|---|---|\n";
    for (const CLI::Option* option : app.get_options()) {
        const std::string name = option->get_name();
        const OptionRow* row = name.rfind("--", 0) == 0 ? findOptionRow(name.substr(2)) : nullptr;
        const std::string fallback = option->get_description();
        page += "| " + tableCell(optionCell(*option)) + " | " +
                tableCell(row ? documentedDefault(*row) : std::string()) + " | " +
                tableCell(row ? row->allowed : fallback) + " |\n";
    }
    return page;
}
