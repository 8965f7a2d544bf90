// The parameters of one run of the genetic algorithm: made once, from the
// options, before either role starts; the defaults are the standard run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archipel/ga/gene.h"
#include "archipel/ga/operator_choice.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/variable_bounds.h"
#include "archipel/strategy/cmaes_settings.h"
#include "archipel/strategy/lshade.h"
#include "common/device_choice.h"

// Which islands' rows may answer a request for migrants (see migrantSources).
enum class MigrationTopology {
    all,     // every other island
    ring,    // the neighbours r - 1 and r + 1 among islands 1..N-1, wrapping
    random,  // two other islands drawn afresh for each request
};

// When an island asks the server for migrants: after stagnationLimit
// generations without improvement, or also each time it emigrates, so that
// islands that keep improving slowly still hear of better rows.
enum class MigrantRequests { onStagnation, withEmigration };
// When islands exchange migrants with the server.
enum class MigrationSchedule {
    asynchronous,  // whenever a countdown falls due; answers from the table as it is then
    synchronous,   // in rounds at fixed generations, answered from the round's table
};

// How the server answers a request and how an island takes what it is sent.
// The defaults are the standard run's.
struct MigrationPolicy {
    // Most rows in one answer, the best first; absent: every eligible row
    // better than the requester, in rank order.
    std::optional<std::uint32_t> maxMigrants;
    MigrationTopology topology = MigrationTopology::all;
    std::uint32_t intake = 1;  // pending migrants an island receives per generation
    MigrantRequests requests = MigrantRequests::onStagnation;
    MigrationSchedule schedule = MigrationSchedule::asynchronous;
};

// When the server prints its progress line on standard error.
enum class ProgressMode {
    off,
    whenTerminal,  // when the server's standard error is a terminal
    always,
};

// What breeds an island's population: its OpenCL device (the kernels), or
// the host itself with the kernels' host references, which needs no OpenCL
// driver at all. Both give the same populations from the same random values.
// automatic: each island takes the host engine when its only OpenCL device is
// a CPU driver (where the host engine breeds faster and skips the device's
// set-up), its device otherwise (islandEngine, breeder_choice.h); a run with
// options takes it unless --engine, an OpenCL C fitness or a device option
// decides.
enum class Engine { device, host, automatic };

// The commands the device engine gives its device each generation. standard:
// four writes (each parent, the crossover masks, the mutation values), the
// crossover, mutation and decoding kernels, two reads. fused: one write of
// both parents, one of the random values packed one word per gene, one
// kernel doing the three steps, the same two reads; the same populations
// from the same random values, with fewer commands and bytes, which counts
// most where each command crosses a bus (a GPU).
enum class DeviceSequence { standard, fused };

// The strategy every island runs (strategy.h): the GA over bit genes, or a
// real-valued one over double rows: adaptive differential evolution
// (L-SHADE) or CMA-ES with restarts.
enum class Algorithm { ga, de, cmaes };

// Which strategy each island runs when they do not all run one: a file's
// RANK = NAME choice, else the file's names taken in turn (island 1 the
// first, ...), else --algorithm's list taken in turn. All empty: every
// island runs GaParameters::algorithm.
struct IslandAlgorithms {
    std::vector<Algorithm> inTurn;      // --algorithm A,B,... (two or more names)
    std::vector<Algorithm> fileInTurn;  // --island-algorithms: a file of names
    std::map<int, Algorithm> byRank;    // --island-algorithms: RANK = NAME lines
    std::string file;                   // --island-algorithms; empty: none
};

// The real-valued strategies' own settings, apart from the GA's.
struct RealStrategySettings {
    LshadeSettings de;
    CmaesSettings cmaes;
    // --population was given: the initial population of a real strategy;
    // otherwise the strategy's own default.
    bool populationGiven = false;
};

// What a run keeps of itself beyond the server's final line; nothing by
// default. Every rank has the same, so islands know what to report.
struct RunRecords {
    std::string resultsFile;         // JSON written by the server at the end; empty: none
    std::string historyFile;         // CSV of the islands' recorded generations; empty: none
    std::uint32_t historyEvery = 1;  // record every K-th generation, and an island's last
    ProgressMode progress = ProgressMode::off;
};

// Whether the islands send the reports of their runs (island_report.h): when
// any record is asked for.
bool islandsReport(const RunRecords& records);

// A checkpoint is written this often by default: ten minutes of a run lost
// at most, at a cost of well under a percent of it (docs/checkpoints.md).
inline constexpr std::uint32_t defaultCheckpointSeconds = 600;

// Checkpoints of the whole job and the checkpoint a job resumes from
// (docs/checkpoints.md). Both files empty: none, and none of their messages
// is ever sent.
struct CheckpointPlan {
    std::string file;  // --checkpoint: written by the server; empty: none
    std::uint32_t everySeconds = defaultCheckpointSeconds;
    std::string resumeFile;  // --resume: read by the server before the start; empty: none
};

// Whether the job exchanges checkpoint messages: with --checkpoint or --resume.
bool checkpointsExchanged(const CheckpointPlan& plan);

struct GaParameters {
    int serverRank = 0;        // every other rank is an island
    int stagnationLimit = 20;  // generations without a new parent before asking for migrants
    int migrationPeriod = 20;  // generations between two emigrations of the first parent
    float min = -5.12f;        // lower bound of every variable
    float max = 5.12f;         // upper bound of every variable
    std::uint32_t geneBits = defaultGeneBits;
    std::uint32_t generations = 1000;
    std::uint32_t populationSize = 256;
    std::uint32_t dimension = 20;  // genes per chromosome = variables of the fitness function
    float max_int_value = 0.0f;    // largest gene value, derived from geneBits

    std::string problem = "rastrigin";         // the function minimised
    std::optional<std::uint64_t> seed;         // absent: the standard job's calendar time
    std::optional<float> target;               // an island stops once its best is this or lower
    std::optional<double> timeLimitSeconds;    // an island stops after this much run time
    std::optional<std::uint64_t> evaluations;  // an island stops once it has made this many
    // A generation of a user fitness that has not returned after this long
    // ends the job (kernel_guard.h).
    std::optional<double> kernelTimeoutSeconds;
    std::string kernelFile;       // the island kernel source
    std::string fitnessFile;      // a user objective (.cl, .so or .py); empty: the problem
    std::string fitnessArgument;  // handed to an .so or .py objective's init; "" without it
    std::string pythonModule;     // archipel's Python support, loaded for a .py objective
    std::string boundsFile;       // --bounds: each variable's bounds; empty: none
    // Each variable's bounds (a bounds file, a config file's lists or the
    // objective's own); absent: every variable in min..max, decoded as
    // decodeGenes does.
    std::optional<VariableBounds> bounds;
    // The bounds are a config file's lists min = [..], max = [..], which the
    // configuration writes back as lists.
    bool boundsListed = false;
    // --min or --max was given (command line or config file): the one
    // domain then wins over an objective's own bounds (objective_bounds.h).
    bool domainGiven = false;
    bool verbose = false;  // progress notes on standard error
    // Whether a signalled process passes the graceful stop on to the others
    // (job_stop.h). A job started without options makes only its protocol's
    // calls, so there each process stops on its own signal alone.
    bool passStopWord = true;
    MigrationPolicy migration;
    RunRecords records;
    CheckpointPlan checkpoints;
    DeviceChoice devices;  // which OpenCL device each island takes
    // The strategy of this island (islandParameters); before that, and on
    // the server, the first strategy of the job.
    Algorithm algorithm = Algorithm::ga;
    IslandAlgorithms islandAlgorithms;
    RealStrategySettings real;  // used when algorithm is not ga
    Engine engine = Engine::device;
    DeviceSequence deviceSequence = DeviceSequence::standard;
    OperatorPreset preset = OperatorPreset::standard;  // the operators' options override it
    OperatorChoice operators;                          // the effective operators
};

// Bounds of the parameters a run accepts.
inline constexpr std::uint32_t minPopulationSize = 2;
// A gene's mutation value is a draw reduced modulo dimension + 1 (see
// DrawDivisor).
inline constexpr std::uint32_t maxDimension = drawDivisorLimit - 2;
// An island holds about 32 bytes per gene on the host and on its device.
inline constexpr std::uint64_t maxGenesPerIsland = std::uint64_t{1} << 26;

// The topologies' names, as options and config files spell them.
const char* migrationTopologyName(MigrationTopology topology);
std::optional<MigrationTopology> findMigrationTopology(const std::string& name);
// Every name, joined by separator.
std::string migrationTopologyNames(const char* separator);

// The schedules' names, as options and config files spell them.
const char* migrationScheduleName(MigrationSchedule schedule);
std::optional<MigrationSchedule> findMigrationSchedule(const std::string& name);

// The engines' names, as options and config files spell them.
const char* engineName(Engine engine);
std::optional<Engine> findEngine(const std::string& name);
std::string engineNames(const char* separator);

// The algorithms' names, as options and config files spell them.
const char* algorithmName(Algorithm algorithm);
std::optional<Algorithm> findAlgorithm(const std::string& name);
std::string algorithmNames(const char* separator);

// Whether this island runs a real-valued strategy (double rows).
inline bool runsRealStrategy(const GaParameters& params) {
    return params.algorithm != Algorithm::ga;
}

// The strategy of the island of rank (1 and up).
Algorithm islandAlgorithm(const GaParameters& params, int rank);

// The parameters as the island of rank runs them: its own strategy.
GaParameters islandParameters(const GaParameters& params, int rank);

// Whether some island of the job runs algorithm.
bool jobRuns(const GaParameters& params, Algorithm algorithm);

// Whether some island of the job runs a real-valued strategy: then every row
// crosses the message layer as doubles, a GA island's decoded, so that the
// server stores and answers one row format and migrants cross between
// strategies.
bool jobHasRealRows(const GaParameters& params);

// The words of a row on the message layer: genes, or two per double in a
// job with real rows.
std::uint32_t messageRowWords(const GaParameters& params);

// The device sequences' names, as options and config files spell them.
const char* deviceSequenceName(DeviceSequence sequence);
std::optional<DeviceSequence> findDeviceSequence(const std::string& name);
std::string deviceSequenceNames(const char* separator);

// The parameters with max_int_value derived from geneBits.
GaParameters makeGaParameters();

struct Problem;
// The built-in problem that params.problem names; the name was checked when
// the parameters were made.
const Problem& problemOf(const GaParameters& params);

// Whether the migration server evaluates an emigrant from its genes: it does
// for the built-in problems over GA genes, which it evaluates as the islands
// do; an objective of the user's may need the island's device or its
// process, and a real-valued row its double value, so the island sends the
// emigrant's value after its row.
bool serverEvaluatesEmigrants(const GaParameters& params);

// The fitness of one decoded chromosome: the problem's direct evaluation,
// which every role uses for a single row, so that islands and server agree
// bit for bit.
float chromosomeFitness(const GaParameters& params, const float* values);

// decodeGenes of count genes with the run's domain and gene code: how every
// role decodes a chromosome.
void decodeRunGenes(const GaParameters& params, const Gene* genes, float* out, std::uint32_t count);

// 2^geneBits - 1 as a float: the power in single precision (evaluated in
// double and rounded), the subtraction in double.
float deriveMaxIntValue(std::uint32_t geneBits);
