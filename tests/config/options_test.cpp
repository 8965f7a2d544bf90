// The command line and config file of archipel: valid values reach the
// parameters, each bad one gives one message naming the option and what is
// allowed, and --print-config gives a file that --config reads back.
#include "archipel/config/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "archipel/ga/user_file.h"

namespace {

// Exercises the option parser in process: parse() hands a made-up argument list to
// parseArchipelOptions, and the tests judge the action, parameters or text that comes back. The
// larger tests walk tables, whose rows hold either a predicate on the parameters or fragments of
// the expected message. Input files are fixtures located by compile-time macros, or temporary
// files owned by structs that delete them at scope end, so such an object has to outlive each
// parse that names its path. The round-trip tests feed printed configurations back through the
// same parser.
const std::string defaultKernels = "/default/kernels.cl";

// Takes the arguments without the program name and by value, because the name is inserted in front
// as a real argv has it. The third argument of the parser is the kernel path to fall back on,
// which lets tests recognise it in the result.
OptionsOutcome parse(std::vector<std::string> args) {
    args.insert(args.begin(), "archipel");
    // The pointers are collected only after the insertion above: inserting moves the strings, and
    // short ones keep their characters inside the object, so earlier c_str() pointers would
    // dangle. args lives until the parser has returned.
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    return parseArchipelOptions(static_cast<int>(argv.size()), argv.data(), defaultKernels);
}

// A file in the test's temporary folder that is removed with the fixture.
struct TempFile {
    // The only state of the struct. A copy would delete the file while the first object still
    // names it, so the tests construct each TempFile in place.
    std::string path;
    // Creates the file and fills it with text, which may be empty; the file then exists with no
    // bytes, as the empty config file row needs.
    explicit TempFile(const std::string& text) {
        // mkstemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/archipel-config-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        // The text goes through a second, unnamed stream opened by name. It is destroyed at the
        // end of the statement, which flushes and closes it before a parser opens the file.
        std::ofstream(path) << text;
        // The descriptor only served to create the file under a unique name. Closing it keeps a
        // long table of rows from piling up open descriptors.
        close(fd);
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// Where the parameters have a counterpart in makeGaParameters() the test compares with that and
// not with a literal, so the parser is held to the same defaults as the code that builds
// parameters without a command line.
TEST(Options, NoArgumentsGiveTheStandardRun) {
    const OptionsOutcome outcome = parse({});
    // An ASSERT, because the comparisons below say nothing about a run the parser refused; its
    // message is streamed to show why.
    ASSERT_EQ(outcome.action, OptionsAction::Run) << outcome.error;
    const GaParameters& p = outcome.parameters;
    const GaParameters standard = makeGaParameters();
    EXPECT_EQ(p.problem, "rastrigin");
    EXPECT_EQ(p.dimension, standard.dimension);
    EXPECT_EQ(p.geneBits, standard.geneBits);
    EXPECT_EQ(p.min, standard.min);
    EXPECT_EQ(p.max, standard.max);
    EXPECT_EQ(p.populationSize, standard.populationSize);
    EXPECT_EQ(p.generations, standard.generations);
    EXPECT_EQ(p.migrationPeriod, standard.migrationPeriod);
    EXPECT_EQ(p.stagnationLimit, standard.stagnationLimit);
    // The largest value that a gene's bits hold is 2^bits - 1, so 15 belongs to four bits. As this
    // is a literal, a changed default width fails here even though the comparison of geneBits
    // above would still pass.
    EXPECT_EQ(p.max_int_value, 15.0f);
    EXPECT_FALSE(p.seed.has_value());
    EXPECT_FALSE(p.target.has_value());
    EXPECT_FALSE(p.timeLimitSeconds.has_value());
    // With no --kernels the path handed in as the parser's third argument comes through unchanged.
    EXPECT_EQ(p.kernelFile, defaultKernels);
    EXPECT_TRUE(p.fitnessFile.empty());
    EXPECT_FALSE(p.verbose);
    EXPECT_TRUE(isStandardChoice(p.devices));
    // The engine is device only because nothing at all was given. A harmless option such as
    // --generations 10 makes it automatic, as the engine test further down pins.
    EXPECT_EQ(p.engine, Engine::device);
    EXPECT_EQ(p.deviceSequence, DeviceSequence::standard);
}

// Adjacent string literals are joined by the compiler, so name must be a literal too: "sphere"
// becomes the fixture folder, "/sphere" and ".cl". The same joining builds expected messages
// around a path in the tables below.
#define FITNESS_FILE(name) ARCHIPEL_TEST_FITNESS_DIR "/" name ".cl"
// Takes the name with its extension, unlike the macro above, because the bounds fixtures come as
// both .csv and .toml.
#define BOUNDS_FILE(name) ARCHIPEL_TEST_BOUNDS_DIR "/" name

// One command line and the condition that its parameters must meet.
struct ValidCase {
    std::vector<std::string> args;
    // A plain function pointer, to which a lambda converts only if it captures nothing. A
    // predicate therefore cannot refer to locals of the test and has to name its expected values
    // itself.
    bool (*holds)(const GaParameters&);
};

// Rows stand at the accepted edges as well as inside the ranges: gene bits 1 and 16, population 2,
// generations 0, mutation rates 0 and 1. The neighbouring values, such as 17 gene bits or
// population 1, appear in the table of invalid values, so the two tables together pin each of
// these limits from both sides.
TEST(Options, ValidValuesReachTheParameters) {
    // Derived values are checked beside typed ones: 10 gene bits must also give max_int_value 2^10
    // - 1 = 1023. Both spellings of an option are covered, with its value as the next argument and
    // joined by an equals sign.
    const ValidCase cases[] = {
        {{"--dimension", "100"}, [](const GaParameters& p) { return p.dimension == 100; }},
        {{"--dimension=1"}, [](const GaParameters& p) { return p.dimension == 1; }},
        {{"--gene-bits", "10"},
         [](const GaParameters& p) { return p.geneBits == 10 && p.max_int_value == 1023.0f; }},
        {{"--gene-bits", "16"}, [](const GaParameters& p) { return p.max_int_value == 65535.0f; }},
        {{"--gene-bits", "1"}, [](const GaParameters& p) { return p.max_int_value == 1.0f; }},
        {{"--population", "2"}, [](const GaParameters& p) { return p.populationSize == 2; }},
        {{"--generations", "0"}, [](const GaParameters& p) { return p.generations == 0; }},
        {{"--migration-period", "0", "--stagnation-limit", "7"},
         [](const GaParameters& p) { return p.migrationPeriod == 0 && p.stagnationLimit == 7; }},
        {{"--min", "-1.5", "--max", "2"},
         [](const GaParameters& p) { return p.min == -1.5f && p.max == 2.0f; }},
        {{"--problem", "schwefel"},
         [](const GaParameters& p) {
             // The domain comes with the problem, since neither bound is typed. The ackley row
             // after it types only --max and keeps -32.768 as its minimum, so each bound is
             // replaced on its own.
             return p.problem == "schwefel" && p.min == -500.0f && p.max == 500.0f;
         }},
        {{"--problem", "ackley", "--max", "1"},
         [](const GaParameters& p) { return p.min == -32.768f && p.max == 1.0f; }},
        {{"--algorithm", "de"},
         [](const GaParameters& p) {
             // populationGiven tells a typed population from a default one. It is false here, and
             // 1000 generations stay in force because no evaluation budget was given.
             return p.algorithm == Algorithm::de && p.engine == Engine::host &&
                    !p.real.populationGiven && p.generations == 1000;
         }},
        // Given only an evaluation budget, de's generations do not cap it.
        {{"--algorithm", "de", "--evaluations", "5000", "--population", "40"},
         [](const GaParameters& p) {
             // The largest uint32 takes the place of the 1000 generations seen in the row above,
             // leaving the budget to end the run. A later row types --generations 7 beside the
             // same budget and keeps its 7, so only an untyped count is raised.
             return p.real.populationGiven && p.populationSize == 40 &&
                    p.generations == std::numeric_limits<std::uint32_t>::max();
         }},
        // An OpenCL C objective puts a real strategy on the device.
        {{"--algorithm", "de", "--fitness", FITNESS_FILE("sphere")},
         [](const GaParameters& p) { return p.engine == Engine::device; }},
        {{"--algorithm", "cmaes", "--fitness", FITNESS_FILE("sphere")},
         [](const GaParameters& p) { return p.engine == Engine::device; }},
        {{"--algorithm", "de", "--engine", "device"},
         [](const GaParameters& p) { return p.engine == Engine::device && p.fitnessFile.empty(); }},
        {{"--algorithm", "de", "--evaluations", "5000", "--generations", "7"},
         [](const GaParameters& p) { return p.generations == 7; }},
        {{"--algorithm", "de", "--de-memory-size", "10", "--de-pbest-rate", "0.2",
          "--de-archive-rate", "0", "--de-population-per-dimension", "5", "--de-final-population",
          "6", "--de-initial-memory", "1"},
         [](const GaParameters& p) {
             // Comparing doubles with == is right here: the option text and the literal both give
             // the double nearest to 0.2. A setting that passed through a float on its way would
             // fail. The zero archive rate and the initial memory of 1 are accepted values, not
             // signs of an absent option.
             const LshadeSettings& s = p.real.de;
             return s.memorySize == 10 && s.pbestRate == 0.2 && s.archiveRate == 0.0 &&
                    s.populationPerDimension == 5 && s.finalPopulation == 6 &&
                    s.initialMemory == 1.0;
         }},
        {{"--algorithm", "cmaes", "--cmaes-initial-step", "0.1", "--cmaes-restarts", "bipop",
          "--population", "3", "--cmaes-population-factor", "3", "--cmaes-tol-fun", "1e-9",
          "--cmaes-tol-x", "0", "--cmaes-max-condition", "1e10"},
         [](const GaParameters& p) {
             // A population of 3 passes for cmaes, while the table of invalid values refuses it
             // for de, whose final population of 4 is the floor there. A tolerance of 0 must also
             // survive as a given value.
             const CmaesSettings& s = p.real.cmaes;
             return p.algorithm == Algorithm::cmaes && p.engine == Engine::host &&
                    s.initialStep == 0.1 && s.populationFactor == 3.0 && s.tolFun == 1e-9 &&
                    s.tolX == 0.0 && s.maxCondition == 1e10 &&
                    p.real.cmaes.restarts == CmaesRestarts::bipop && p.populationSize == 3;
         }},
        // A config file's integers are signed 64-bit.
        {{"--seed", "9223372036854775807"},
         [](const GaParameters& p) { return p.seed == 9223372036854775807ull; }},
        // An integer is read in decimal, never as octal.
        {{"--dimension", "010"}, [](const GaParameters& p) { return p.dimension == 10; }},
        {{"--time-limit", "0.000001"},
         [](const GaParameters& p) { return p.timeLimitSeconds == 0.000001; }},
        {{"--problem", "rosenbrock", "--min", "-1e8", "--max", "1e8"},
         [](const GaParameters& p) { return p.min == -1e8f && p.max == 1e8f; }},
        {{"--target", "23.5", "--time-limit", "0.25"},
         [](const GaParameters& p) { return p.target == 23.5f && p.timeLimitSeconds == 0.25; }},
        {{"--migration-schedule", "synchronous"},
         [](const GaParameters& p) {
             // Only the schedule is typed, so this row also shows that a synchronous run needs no
             // evaluation budget or seed beside it to be accepted.
             return p.migration.schedule == MigrationSchedule::synchronous;
         }},
        {{"--evaluations", "9223372036854775807"},
         [](const GaParameters& p) { return p.evaluations == 9223372036854775807ull; }},
        {{"--kernels", "/k.cl", "--verbose"},
         [](const GaParameters& p) { return p.kernelFile == "/k.cl" && p.verbose; }},
        {{},
         [](const GaParameters& p) {
             // maxMigrants tests false when --migrants is not given. As the option refuses 0, that
             // state cannot be confused with a typed number.
             return !p.migration.maxMigrants && p.migration.intake == 1 &&
                    p.migration.topology == MigrationTopology::all;
         }},
        {{"--migrants", "1", "--migrant-intake", "4"},
         [](const GaParameters& p) {
             // The limit on migrants sent and the intake are separate settings: 1 and 4 must each
             // land in their own member, which equal numbers would not show.
             return p.migration.maxMigrants == 1u && p.migration.intake == 4;
         }},
        {{"--migration-topology", "ring"},
         [](const GaParameters& p) { return p.migration.topology == MigrationTopology::ring; }},
        {{"--migration-topology", "random", "--migrants", "2147483647"},
         [](const GaParameters& p) {
             // 2147483647 is the largest count that --migrants takes, the upper end named in its
             // refusal message.
             return p.migration.topology == MigrationTopology::random &&
                    p.migration.maxMigrants == 2147483647u;
         }},
        {{},
         [](const GaParameters& p) {
             // islandsReport is false while no results file, no history file and no progress
             // display is asked for. The rows that follow switch it on, through files in one and
             // through progress alone in another.
             return p.records.resultsFile.empty() && p.records.historyFile.empty() &&
                    p.records.historyEvery == 1 && p.records.progress == ProgressMode::off &&
                    !islandsReport(p.records);
         }},
        {{"--results", "r.json", "--history", "h.csv", "--history-every", "25"},
         [](const GaParameters& p) {
             // The interval 25 replaces the default of 1 seen in the row above, and the two file
             // names are kept as typed, with no folder put in front.
             return p.records.resultsFile == "r.json" && p.records.historyFile == "h.csv" &&
                    p.records.historyEvery == 25 && islandsReport(p.records);
         }},
        {{"--progress"},
         [](const GaParameters& p) {
             // --progress without a value means whenTerminal. Its explicit values are joined with
             // an equals sign in the rows below, where never maps to the same off as leaving the
             // option out.
             return p.records.progress == ProgressMode::whenTerminal && islandsReport(p.records);
         }},
        {{"--progress=always"},
         [](const GaParameters& p) { return p.records.progress == ProgressMode::always; }},
        {{"--progress=never"},
         [](const GaParameters& p) { return p.records.progress == ProgressMode::off; }},
        {{"--platform", "1", "--device-type", "gpu"},
         [](const GaParameters& p) {
             // The platform is kept as text even when it is digits, because the option takes a
             // name as well, as the next row shows.
             return p.devices.platform == "1" && p.devices.type == DeviceType::Gpu &&
                    !p.devices.perLocalRank;
         }},
        {{"--platform", "Portable", "--device-type", "default"},
         [](const GaParameters& p) {
             // Either device option makes the choice differ from the standard one. The type
             // default is a value of its own here, so naming it is not the same as leaving
             // --device-type out.
             return p.devices.platform == "Portable" && p.devices.type == DeviceType::Default &&
                    !isStandardChoice(p.devices);
         }},
        // Drivers list one device of the default type, so spreading islands
        // over a node's devices takes every type unless one is named.
        {{"--device-per-local-rank"},
         [](const GaParameters& p) {
             return p.devices.perLocalRank && p.devices.type == DeviceType::All;
         }},
        {{"--device-per-local-rank", "--device-type", "accelerator"},
         [](const GaParameters& p) {
             // A named type wins over the widening to all types in the row above, so
             // --device-per-local-rank replaces the type only when none was typed.
             return p.devices.perLocalRank && p.devices.type == DeviceType::Accelerator;
         }},
        // A user fitness keeps the default problem's domain unless told.
        {{"--fitness", FITNESS_FILE("sphere")},
         [](const GaParameters& p) {
             // The domain is that of rastrigin, -5.12 to 5.12, since the file carries no bounds of
             // its own. The next row types both bounds and must get exactly those.
             return p.fitnessFile == FITNESS_FILE("sphere") && p.min == -5.12f && p.max == 5.12f;
         }},
        {{"--fitness", FITNESS_FILE("sphere"), "--min", "-1", "--max", "3"},
         [](const GaParameters& p) { return p.min == -1.0f && p.max == 3.0f; }},
        {{"--engine", "host"}, [](const GaParameters& p) { return p.engine == Engine::host; }},
        {{"--engine", "device", "--platform", "0", "--kernels", "/k.cl"},
         [](const GaParameters& p) {
             // Options that belong to the device, here a platform and a kernel file, are accepted
             // beside an explicit device engine. The same two beside --engine host are refused in
             // the table of invalid values.
             return p.engine == Engine::device && p.devices.platform == "0" &&
                    p.kernelFile == "/k.cl";
         }},
        {{"--engine", "host", "--problem", "ackley", "--seed", "4"},
         [](const GaParameters& p) { return p.engine == Engine::host && p.problem == "ackley"; }},
        {{"--device-sequence", "fused"},
         [](const GaParameters& p) { return p.deviceSequence == DeviceSequence::fused; }},
        {{"--device-sequence", "standard", "--engine", "device"},
         [](const GaParameters& p) { return p.deviceSequence == DeviceSequence::standard; }},
        {{"--device-sequence", "fused", "--fitness", FITNESS_FILE("sphere")},
         [](const GaParameters& p) {
             return p.deviceSequence == DeviceSequence::fused && !p.fitnessFile.empty();
         }},
        {{"--gene-code", "gray", "--mutation-pattern", "random", "--mutation", "flip",
          "--crossover", "uniform", "--mutation-rate", "0.125"},
         [](const GaParameters& p) {
             // Each operator is typed here, yet the preset is still reported as standard: the
             // preset member records what was chosen by name, not whether the operators match it.
             // 0.125 is exact in binary, so the comparison is free of rounding.
             const OperatorChoice& o = p.operators;
             return p.preset == OperatorPreset::standard && o.geneCode == GeneCode::gray &&
                    o.pattern == MutationPattern::random && o.mutation == MutationKind::flip &&
                    o.crossover == CrossoverKind::uniform && o.mutationRate == 0.125;
         }},
        // The preset sets every operator that no option of its own sets, in
        // whichever order they come.
        {{"--preset", "robust"},
         [](const GaParameters& p) {
             // The expected operators come from presetOperators, so this row follows the preset if
             // its contents change and tests only that they are applied. The rate is the
             // exception: it must stay unset, because no --mutation-rate was typed.
             const OperatorChoice o = p.operators, robust = presetOperators(OperatorPreset::robust);
             return p.preset == OperatorPreset::robust && o.geneCode == robust.geneCode &&
                    o.pattern == robust.pattern && o.mutation == robust.mutation &&
                    o.crossover == robust.crossover && !o.mutationRate;
         }},
        {{"--mutation", "reset", "--preset", "robust", "--gene-code", "binary"},
         [](const GaParameters& p) {
             // --mutation stands before --preset and --gene-code after it, and both win. The
             // pattern, which nothing typed, is still the preset's.
             const OperatorChoice& o = p.operators;
             return o.geneCode == GeneCode::binary && o.mutation == MutationKind::reset &&
                    o.pattern == presetOperators(OperatorPreset::robust).pattern;
         }},
        {{"--preset", "default"},
         [](const GaParameters& p) {
             // With the default preset no random words are drawn for mutation and requests wait
             // for stagnation. The following rows move these two apart to show that they are
             // separate choices.
             return !drawsMutationWords(p.operators) &&
                    p.migration.requests == MigrantRequests::onStagnation;
         }},
        {{"--preset", "robust"},
         [](const GaParameters& p) {
             return p.migration.requests == MigrantRequests::withEmigration;
         }},
        {{"--migrant-requests", "stagnation", "--preset", "robust"},
         [](const GaParameters& p) {
             // The typed request mode beats the preset's, while the gray code shows that the rest
             // of the preset is still applied.
             return p.migration.requests == MigrantRequests::onStagnation &&
                    p.operators.geneCode == GeneCode::gray;
         }},
        {{"--migrant-requests", "emigration"},
         [](const GaParameters& p) {
             // The reverse of the row above: the request mode changes alone and the operators stay
             // those of the default preset, which draw no mutation words.
             return p.migration.requests == MigrantRequests::withEmigration &&
                    !drawsMutationWords(p.operators);
         }},
        {{"--mutation-rate", "0"},
         [](const GaParameters& p) { return p.operators.mutationRate == 0.0; }},
        {{"--mutation-rate", "1"},
         [](const GaParameters& p) { return p.operators.mutationRate == 1.0; }},
        // Objectives evaluated in the process run on either engine; the
        // options read a shared library's bytes only, the islands load it.
        {{"--engine", "host", "--fitness", ARCHIPEL_TEST_LIBRARY, "--fitness-argument", "a b"},
         [](const GaParameters& p) {
             // The argument "a b" is one element of the list and has to arrive as one string, with
             // its blank. In the Python row below it the argument is empty because none was given.
             return p.engine == Engine::host && p.fitnessFile == ARCHIPEL_TEST_LIBRARY &&
                    p.fitnessArgument == "a b";
         }},
        {{"--engine", "host", "--fitness", ARCHIPEL_TEST_PYTHON},
         [](const GaParameters& p) { return p.fitnessArgument.empty(); }},
        {{"--bounds", BOUNDS_FILE("two.csv"), "--dimension", "2"},
         [](const GaParameters& p) {
             // The file's two lines become one vector of lower and one of upper bounds, indexed by
             // variable: variable 1 runs from 0 to 1, variable 2 from -2 to 2. These values are
             // exact as floats, so whole vectors can be compared.
             return p.bounds && p.bounds->lower == std::vector<float>{0.0f, -2.0f} &&
                    p.bounds->upper == std::vector<float>{1.0f, 2.0f};
         }},
        {{"--bounds", BOUNDS_FILE("two.toml"), "--dimension", "2", "--engine", "host", "--problem",
          "sphere"},
         [](const GaParameters& p) {
             // The TOML fixture gives the same upper bounds as the CSV one, and boundsFile keeps
             // the path as typed.
             return p.bounds && p.bounds->upper == std::vector<float>{1.0f, 2.0f} &&
                    p.boundsFile == BOUNDS_FILE("two.toml");
         }},
        {{"--dimension", "2"}, [](const GaParameters& p) { return !p.bounds; }},
        // Every breeder decodes in bounds per variable, the fused sequence too.
        {{"--bounds", BOUNDS_FILE("two.csv"), "--dimension", "2", "--device-sequence", "fused"},
         [](const GaParameters& p) {
             return p.bounds && p.deviceSequence == DeviceSequence::fused;
         }},
    };
    // Each row is parsed afresh. EXPECT is used throughout, so one failing row does not hide those
    // after it.
    for (const ValidCase& c : cases) {
        // All rows share the same source lines, so without this trace a failure would not show
        // which arguments caused it.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const OptionsOutcome outcome = parse(c.args);
        EXPECT_EQ(outcome.action, OptionsAction::Run) << outcome.error;
        // Runs even when the row was refused, in which case it judges the parameters that the
        // refused outcome carries. The failure worth reading first is then the one above, with the
        // parser's message.
        EXPECT_TRUE(c.holds(outcome.parameters));
    }
}

// Without --engine a run with options leaves the engine to each island's
// driver, unless it asks for what only a device runs; the standard job (and
// --print-config of it) keeps its device, and --engine decides.
TEST(Options, TheEngineWithoutTheOptionFollowsWhatTheRunNeeds) {
    // One command line and the engine expected from it, kept local because no other test needs the
    // pair.
    struct EngineCase {
        std::vector<std::string> args;
        Engine engine;
    };
    // Both files are made before the table, whose rows copy their paths, and both live until the
    // loop has ended. The first sets nothing that ties the run to a device; the second asks for
    // the fused sequence, which a device alone runs. The expected automatic and device show that
    // options from a file count like typed ones.
    const TempFile config("generations = 10\n");
    const TempFile deviceConfig("device-sequence = 'fused'\n");
    // The rows vary one reason at a time. --generations leaves the engine automatic; an OpenCL C
    // fitness, a kernel file, a platform or the fused sequence turns it into device, even beside
    // an explicit auto; a real strategy turns it into host. A Python objective forces neither and
    // stays automatic.
    const EngineCase cases[] = {
        {{}, Engine::device},
        {{"--print-config"}, Engine::device},
        {{"--generations", "10"}, Engine::automatic},
        {{"--config", config.path}, Engine::automatic},
        {{"--engine", "auto"}, Engine::automatic},
        {{"--engine", "host"}, Engine::host},
        {{"--engine", "device", "--generations", "10"}, Engine::device},
        {{"--fitness", ARCHIPEL_TEST_PYTHON}, Engine::automatic},
        {{"--fitness", FITNESS_FILE("sphere")}, Engine::device},
        {{"--engine", "auto", "--fitness", FITNESS_FILE("sphere")}, Engine::device},
        {{"--device-sequence", "fused"}, Engine::device},
        {{"--config", deviceConfig.path}, Engine::device},
        {{"--kernels", "/k.cl", "--engine", "auto"}, Engine::device},
        {{"--platform", "0"}, Engine::device},
        {{"--device-per-local-rank"}, Engine::device},
        {{"--algorithm", "de"}, Engine::host},
        {{"--algorithm", "cmaes", "--engine", "auto"}, Engine::host},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const OptionsOutcome outcome = parse(c.args);
        // Not ASSERT_EQ with Run, because the row with --print-config ends in ExitSuccess and
        // still carries parameters to check.
        ASSERT_NE(outcome.action, OptionsAction::ExitFailure) << outcome.error;
        // Names are compared, not enumerators, so that a failure prints words. The std::string on
        // one side makes this a comparison of text even if engineName returns character pointers.
        EXPECT_EQ(engineName(outcome.parameters.engine), std::string(engineName(c.engine)));
    }
}

// A command line that must be refused, with the fragments its message has to hold.
struct InvalidCase {
    // May hold several options, since some rows are refused only for the way two valid values go
    // together.
    std::vector<std::string> args;
    std::vector<std::string> messageParts;  // each must appear in the one message
};

// Only fragments of a message are pinned: the option with the value as typed, and often the
// allowed range. The sentence around them can be reworded without touching the table.
TEST(Options, EachInvalidValueGetsItsMessage) {
    // Some limits depend on a second option. A population of 1000000 is refused at dimension 100,
    // and --min 6 alone is refused because it meets the default maximum, shown as 5.11999989, the
    // nine digits of the float nearest to 5.12. Very long values are cut in the message and their
    // length is given instead, as in "(100000 characters)".
    const InvalidCase cases[] = {
        {{"--dimensions", "3"}, {"--dimensions"}},
        {{"extra"}, {"extra"}},
        {{"--dimension"}, {"--dimension"}},
        {{"--dimension", "0"}, {"--dimension '0'", "from 1 to 131070"}},
        {{"--dimension", "131071"}, {"--dimension '131071'"}},
        {{"--dimension", "-3"}, {"--dimension '-3'"}},
        {{"--dimension", "ten"}, {"--dimension 'ten'", "an integer"}},
        {{"--dimension", "2.5"}, {"--dimension '2.5'"}},
        {{"--gene-bits", "0"}, {"--gene-bits '0'", "from 1 to 16"}},
        {{"--gene-bits", "17"}, {"--gene-bits '17'", "from 1 to 16"}},
        {{"--population", "1"}, {"--population '1'", "from 2 to"}},
        {{"--population", "1000000", "--dimension", "100"}, {"--population '1000000'"}},
        {{"--generations", "4294967296"}, {"--generations '4294967296'"}},
        {{"--migration-period", "-1"}, {"--migration-period '-1'"}},
        {{"--stagnation-limit", "x"}, {"--stagnation-limit 'x'"}},
        {{"--min", "nan"}, {"--min 'nan'", "finite"}},
        {{"--max", "inf"}, {"--max 'inf'", "finite"}},
        {{"--max", "1e39"}, {"--max '1e39'"}},
        {{"--min", "3", "--max", "3"}, {"--min 3 and --max 3", "strictly below"}},
        {{"--min", "6"}, {"--min 6 and --max 5.11999989", "strictly below"}},
        {{"--problem", "banana"}, {"--problem 'banana'", "rastrigin", "schwefel"}},
        {{"--seed", "-1"}, {"--seed '-1'"}},
        {{"--target", "nan"}, {"--target 'nan'"}},
        {{"--time-limit", "0"}, {"--time-limit '0'", "from 0.000001"}},
        // Below the stopping clock's resolution the limit would be met before any generation.
        {{"--time-limit", "1e-300"}, {"--time-limit '1e-300'", "microseconds"}},
        {{"--seed", "9223372036854775808"},
         {"--seed '9223372036854775808'", "to 9223372036854775807"}},
        {{"--dimension", "3", "--dimension", "4"}, {"--dimension given more than once"}},
        {{"--dimension", "0x10"}, {"--dimension '0x10'"}},
        {{"--min", "-3e38", "--max", "3e38"},
         {"--min -3.00000001e+38 and --max 3.00000001e+38", "rastrigin's value overflows a float"}},
        {{"--problem", "sphere", "--max", "2e19"}, {"sphere's value overflows a float"}},
        {{"--problem", "rosenbrock", "--min", "-1e10", "--max", "1"},
         {"rosenbrock's value overflows a float"}},
        {{"--dimension", std::string(100000, '7')},
         {"--dimension '7777777777", "... (100000 characters)': allowed"}},
        {{"--time-limit", "-2"}, {"--time-limit '-2'"}},
        {{"--evaluations", "0"}, {"--evaluations '0'", "from 1 to"}},
        {{"--migration-schedule", "lockstep"},
         {"--migration-schedule 'lockstep'", "asynchronous, synchronous"}},
        {{"--evaluations", "1e6"}, {"--evaluations '1e6'", "an integer"}},
        {{"--evaluations", "9223372036854775808"},
         {"--evaluations '9223372036854775808'", "to 9223372036854775807"}},
        {{"--config", "/nonexistent/archipel.toml"}, {"/nonexistent/archipel.toml"}},
        {{"--dimension", ""}, {"--dimension ''", "an integer"}},
        {{"--kernels", ""}, {"--kernels ''", "not an empty one"}},
        {{"--problem="}, {"--problem"}},
        {{"--migrants", "0"}, {"--migrants '0'", "from 1 to 2147483647"}},
        {{"--migrants", "-1"}, {"--migrants '-1'"}},
        {{"--migrants", "all"}, {"--migrants 'all'", "an integer"}},
        {{"--migrant-intake", "0"}, {"--migrant-intake '0'", "from 1 to"}},
        {{"--migration-topology", "star"}, {"--migration-topology 'star'", "all, ring, random"}},
        {{"--history-every", "0"}, {"--history-every '0'", "from 1 to 4294967295"}},
        {{"--history-every", "x"}, {"--history-every 'x'"}},
        {{"--progress=sometimes"}, {"--progress 'sometimes'", "auto", "always", "never"}},
        {{"--results", "same.txt", "--history", "same.txt"},
         {"--results 'same.txt'", "other than the --history file"}},
        {{"--device-type", "fpga"},
         {"--device-type 'fpga'", "default, cpu, gpu, accelerator, all"}},
        {{"--device-type", "GPU"}, {"--device-type 'GPU'"}},
        {{"--device-type", std::string(100000, 'g')},
         {"... (100000 characters)': allowed: default, cpu"}},
        {{"--platform", std::string(257, 'P')}, {"... (257 characters)'", "1 to 256 characters"}},
        {{"--platform"}, {"--platform"}},
        {{"--fitness", "/nonexistent/f.cl"}, {"--fitness '/nonexistent/f.cl'", "cannot open"}},
        {{"--fitness", FITNESS_FILE("empty")}, {"--fitness '" FITNESS_FILE("empty") "': empty"}},
        {{"--fitness", "/tmp"}, {"--fitness '/tmp'", "not a regular file (a folder)", "1 MiB"}},
        {{"--fitness", "/dev/zero"},
         {"--fitness '/dev/zero'", "not a regular file (a character device)"}},
        {{"--fitness", "/proc/self/status"}, {"--fitness '/proc/self/status'", "/proc files"}},
        {{"--fitness", FITNESS_FILE("sphere"), "--problem", "sphere"},
         {"--fitness", "--problem 'sphere'", "one of them"}},
        {{"--engine", "cpu"}, {"--engine 'cpu'", "allowed: device, host"}},
        {{"--engine", "Host"}, {"--engine 'Host'"}},
        {{"--engine", "host", "--fitness", FITNESS_FILE("sphere")},
         {"--engine 'host' and --fitness '" FITNESS_FILE("sphere") "'", "one of them",
          "needs --engine device", "FILE.so or FILE.py"}},
        {{"--fitness", "/nonexistent/f.so"},
         {"--fitness '/nonexistent/f.so': cannot open",
          "a shared library defining "
          "archipel_fitness"}},
        {{"--fitness", "/dev/null/f.py"}, {"--fitness '/dev/null/f.py'", "of Python"}},
        {{"--fitness-argument", "data.csv"},
         {"--fitness-argument 'data.csv' without --fitness", "FILE.so or FILE.py"}},
        {{"--fitness-argument", "x", "--fitness", FITNESS_FILE("sphere")},
         {"--fitness-argument 'x' and --fitness '" FITNESS_FILE("sphere") "'",
          "OpenCL C takes no argument"}},
        {{"--fitness-argument", ""}, {"--fitness-argument ''", "not an empty one"}},
        // Timings of what the run does not do would do nothing.
        {{"--checkpoint-every", "5"},
         {"--checkpoint-every '5' without --checkpoint", "with --checkpoint FILE"}},
        {{"--kernel-timeout", "5"},
         {"--kernel-timeout '5' without --fitness", "with --fitness FILE"}},
        // Invisible and control characters are shown, not passed on.
        {{"--engine", "\xef\xbb\xbfhost"}, {"--engine '\\ufeffhost'"}},
        {{"--engine", "ho\x01st"}, {"--engine 'ho\\x01st'"}},
        {{"--bounds", "/nonexistent/b.csv"}, {"--bounds '/nonexistent/b.csv': cannot open"}},
        {{"--bounds", BOUNDS_FILE("two.csv")},
         {"--bounds '" BOUNDS_FILE("two.csv") "': 2 variables for a dimension of 20",
          "per variable of --dimension 20"}},
        {{"--bounds", BOUNDS_FILE("two.toml"), "--dimension", "3"},
         {"--bounds '" BOUNDS_FILE("two.toml") "'", "for a dimension of 3"}},
        {{"--bounds", BOUNDS_FILE("reversed.csv"), "--dimension", "2"},
         {"--bounds '" BOUNDS_FILE("reversed.csv") "': variable 2: lower bound 2 is not below"}},
        {{"--bounds", FITNESS_FILE("sphere"), "--dimension", "2"},
         {"--bounds '" FITNESS_FILE("sphere") "': line ", "is not two numbers lower,upper"}},
        {{"--bounds", BOUNDS_FILE("two.csv"), "--dimension", "2", "--min", "0"},
         {"--bounds '" BOUNDS_FILE("two.csv") "' and --min '0'", "one of them"}},
        {{"--max", "4", "--bounds", BOUNDS_FILE("two.csv"), "--dimension", "2"},
         {"and --max '4'", "its own bounds"}},
        {{"--bounds", BOUNDS_FILE("two.csv"), "--dimension", "2", "--problem", "sphere",
          "--dimension", "2"},
         {"--dimension given more than once"}},
        {{"--engine", "host", "--kernels", "/k.cl"}, {"--engine 'host' and --kernels '/k.cl'"}},
        {{"--engine", "host", "--platform", "0"}, {"--engine 'host' and --platform '0'"}},
        {{"--engine", "host", "--device-type", "cpu"}, {"--engine 'host' and --device-type 'cpu'"}},
        {{"--device-per-local-rank", "--engine", "host"},
         {"--engine 'host' and --device-per-local-rank"}},
        {{"--device-sequence", "lean"}, {"--device-sequence 'lean'", "allowed: standard, fused"}},
        {{"--device-sequence", "Fused"}, {"--device-sequence 'Fused'"}},
        {{"--preset", "fast"}, {"--preset 'fast'", "allowed: default, robust"}},
        {{"--migrant-requests", "always"},
         {"--migrant-requests 'always'", "allowed: stagnation, emigration"}},
        {{"--gene-code", "grey"}, {"--gene-code 'grey'", "allowed: binary, gray"}},
        {{"--mutation-pattern", "drawn"}, {"--mutation-pattern 'drawn'", "hashed, random"}},
        {{"--mutation", "swap"}, {"--mutation 'swap'", "allowed: reset, flip, mixed"}},
        {{"--crossover", "one-point"}, {"--crossover 'one-point'", "allowed: mask, uniform"}},
        {{"--mutation-rate", "1.5"}, {"--mutation-rate '1.5'", "from 0 to 1"}},
        {{"--mutation-rate", "-0.1"}, {"--mutation-rate '-0.1'", "from 0 to 1"}},
        {{"--mutation-rate", "nan"}, {"--mutation-rate 'nan'", "from 0 to 1"}},
        {{"--mutation-rate", "1e-2x"}, {"--mutation-rate '1e-2x'", "from 0 to 1"}},
        {{"--engine", "host", "--device-sequence", "fused"},
         {"--engine 'host' and --device-sequence 'fused'", "needs --engine device"}},
        {{"--algorithm", "pso"}, {"--algorithm 'pso'", "allowed: ga, de, cmaes"}},
        {{"--algorithm", "cmaes", "--engine", "device"},
         {"--algorithm 'cmaes' and --engine 'device'", "allowed: --engine host"}},
        {{"--algorithm", "cmaes", "--cmaes-initial-step", "0"},
         {"--cmaes-initial-step '0'", "above 0 to 1"}},
        {{"--algorithm", "cmaes", "--cmaes-max-condition", "1"},
         {"--cmaes-max-condition '1'", "above 1"}},
        {{"--algorithm", "cmaes", "--cmaes-tol-fun", "inf"}, {"--cmaes-tol-fun 'inf'"}},
        {{"--algorithm", "cmaes", "--cmaes-population-factor", "11"},
         {"--cmaes-population-factor '11'", "above 1 to 10"}},
        {{"--algorithm", "cmaes", "--cmaes-restarts", "lpop"},
         {"--cmaes-restarts 'lpop'", "ipop, bipop, none"}},
        {{"--algorithm", "de", "--engine", "device", "--device-sequence", "fused"},
         {"--algorithm 'de' and --device-sequence 'fused'",
          "allowed: --device-sequence with "
          "--algorithm ga"}},
        {{"--algorithm", "cmaes", "--kernels", FITNESS_FILE("sphere")},
         {"--algorithm 'cmaes' and --kernels", "allowed: --kernels with --algorithm ga"}},
        {{"--algorithm", "de", "--engine", "host", "--fitness", FITNESS_FILE("sphere")},
         {"--engine 'host' and --fitness '" FITNESS_FILE("sphere") "'", "needs --engine device"}},
        {{"--algorithm", "de", "--population", "3"},
         {"--population '3'", "at least --de-final-population (4)"}},
        {{"--algorithm", "de", "--de-final-population", "2"},
         {"--de-final-population '2'", "from 3 to"}},
        {{"--algorithm", "de", "--de-pbest-rate", "0"}, {"--de-pbest-rate '0'", "above 0 to 1"}},
        {{"--algorithm", "de", "--de-archive-rate", "-1"},
         {"--de-archive-rate '-1'", "from 0 to 1000"}},
        {{"--algorithm", "de", "--de-initial-memory", "nan"}, {"--de-initial-memory 'nan'"}},
        {{"--algorithm", "de", "--de-memory-size", "0"}, {"--de-memory-size '0'", "from 1 to"}},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const OptionsOutcome outcome = parse(c.args);
        EXPECT_EQ(outcome.action, OptionsAction::ExitFailure);
        // A line end in the message would break the promise of one line per bad input, including
        // when the bad value itself contains odd characters.
        EXPECT_EQ(outcome.error.find('\n'), std::string::npos) << outcome.error;
        // The fragments are looked for independently, so their order in the row does not matter.
        for (const std::string& part : c.messageParts) {
            EXPECT_NE(outcome.error.find(part), std::string::npos) << outcome.error;
        }
    }
}

// Every example at the end of --help runs as it stands: the words after
// "archipel" on each example line parse into a run (the Python objective it
// names made in a folder of the test's, where the example runs).
// A mixed archipelago: --algorithm's list and --island-algorithms's two
// forms give each island (rank 1 and up) its strategy.
TEST(IslandAlgorithms, ListsAndFilesGiveEachIslandItsStrategy) {
    using A = Algorithm;
    // An empty file text means that the option is left out, not that an empty file is passed. The
    // two sources can be combined in one row to show which wins.
    struct Case {
        std::vector<std::string> args;
        std::string file;  // --island-algorithms's text; empty: none
        // Entry 0 belongs to rank 1, because rank 0 is not an island; the loop below subtracts 1
        // for that reason.
        std::vector<Algorithm> ranks1to5;
    };
    // A list is dealt out in turn: rank r takes entry (r - 1) modulo the length, so "de,cmaes"
    // gives de, cmaes, de, cmaes, de. A file of bare names is dealt out the same way after
    // comments, blank lines and outer spaces are dropped. RANK = NAME lines replace single ranks:
    // with "ga,cmaes" and "3 = de", rank 3 would have been ga and becomes de while the others
    // stay.
    const Case cases[] = {
        {{"--algorithm", "cmaes"}, "", {A::cmaes, A::cmaes, A::cmaes, A::cmaes, A::cmaes}},
        {{"--algorithm", "de,cmaes"}, "", {A::de, A::cmaes, A::de, A::cmaes, A::de}},
        {{"--algorithm", "ga,de,cmaes"}, "", {A::ga, A::de, A::cmaes, A::ga, A::de}},
        {{}, "de\n\n# the second\n  cmaes  \nga\n", {A::de, A::cmaes, A::ga, A::de, A::cmaes}},
        {{"--algorithm", "de"}, "2 = cmaes\n 4=ga \n", {A::de, A::cmaes, A::de, A::ga, A::de}},
        {{"--algorithm", "ga,cmaes"}, "3 = de\r\n", {A::ga, A::cmaes, A::de, A::cmaes, A::ga}},
        // A file of names wins over --algorithm's list.
        {{"--algorithm", "ga,cmaes"}, "de", {A::de, A::de, A::de, A::de, A::de}},
    };
    for (const Case& c : cases) {
        // Made for each row, even when the text is empty and the path goes unused. It stays alive
        // to the end of the iteration, so the path is valid for all checks below.
        const TempFile file(c.file);
        std::vector<std::string> args = c.args;
        // Appended after the row's own arguments, so the file comes last on the command line in
        // each row that uses one.
        if (!c.file.empty()) args.insert(args.end(), {"--island-algorithms", file.path});
        SCOPED_TRACE(::testing::PrintToString(args) + " " + c.file);
        const OptionsOutcome outcome = parse(args);
        // Stops the whole test at the first refused row, since the checks below need parameters of
        // an accepted run.
        ASSERT_EQ(outcome.action, OptionsAction::Run) << outcome.error;
        const GaParameters& p = outcome.parameters;
        for (int rank = 1; rank <= 5; ++rank) {
            // The strategy is asked for in two ways that must agree: the lookup by rank, and the
            // parameters made for one island. If they differed, an island could breed with another
            // strategy than the one the rest of the job expects from its rank.
            EXPECT_EQ(islandAlgorithm(p, rank), c.ranks1to5[rank - 1]) << "rank " << rank;
            EXPECT_EQ(islandParameters(p, rank).algorithm, c.ranks1to5[rank - 1]);
        }
        // Any real strategy puts the whole job on the host engine and its rows in doubles.
        EXPECT_EQ(p.engine, Engine::host);
        // A double takes two words where a float takes one, so a row has twice as many words as
        // variables: 40 at the default dimension of 20. Each row of the table contains a real
        // strategy, which is why the factor holds for all of them.
        EXPECT_EQ(messageRowWords(p), 2 * p.dimension);
        // False for the whole job as soon as one island uses a real strategy, even in the rows
        // where other islands run ga.
        EXPECT_FALSE(serverEvaluatesEmigrants(p));
    }
    // The counterpart to the table: a list naming only ga is still a ga job. Its message rows keep
    // one word per variable and the server evaluates emigrants, so it is the strategies that
    // matter and not the use of a list.
    const OptionsOutcome gaOnly = parse({"--algorithm", "ga,ga"});
    ASSERT_EQ(gaOnly.action, OptionsAction::Run) << gaOnly.error;
    EXPECT_EQ(messageRowWords(gaOnly.parameters), gaOnly.parameters.dimension);
    EXPECT_TRUE(serverEvaluatesEmigrants(gaOnly.parameters));
}

TEST(IslandAlgorithms, EachBadListOrFileGetsOneLineNamingIt) {
    // Same layout as in the test above, with message fragments in place of the strategies per
    // rank.
    struct Case {
        std::vector<std::string> args;
        std::string file;  // --island-algorithms's text; empty: none
        std::vector<std::string> messageParts;
    };
    const Case cases[] = {
        {{"--algorithm", "de,,cmaes"}, "", {"--algorithm 'de,,cmaes'", "separated by commas"}},
        {{"--algorithm", "de,pso"}, "", {"--algorithm 'de,pso'", "ga, de, cmaes"}},
        {{"--algorithm", "de,"}, "", {"--algorithm 'de,'"}},
        {{"--algorithm", "de,cmaes", "--engine", "device"},
         "",
         {"--algorithm 'de,cmaes'", "--engine 'device'"}},
        {{}, "de\n1 = cmaes\n", {"line 2", "mixes names alone with RANK = NAME lines"}},
        {{}, "# ranks\nx = de\n", {"line 2", "'x' is not an island's rank"}},
        {{}, "0 = de\n", {"line 1", "'0' is not an island's rank"}},
        {{}, "1 = de\n1 = ga\n", {"line 2", "rank 1 is named twice"}},
        {{}, "de\npso\n", {"line 2", "'pso' is not a strategy", "ga, de, cmaes"}},
        {{}, "# nothing\n\n", {"no strategy in it", "RANK = NAME"}},
        {{"--engine", "device"}, "cmaes", {"--island-algorithms '", "--engine 'device'"}},
    };
    for (const Case& c : cases) {
        const TempFile file(c.file);
        std::vector<std::string> args = c.args;
        if (!c.file.empty()) args.insert(args.end(), {"--island-algorithms", file.path});
        SCOPED_TRACE(::testing::PrintToString(args) + " " + c.file);
        const OptionsOutcome outcome = parse(args);
        // Asks only that no run comes out, leaving the kind of outcome open; the message checks
        // below then need an error text to pass.
        EXPECT_NE(outcome.action, OptionsAction::Run);
        EXPECT_EQ(outcome.error.find('\n'), std::string::npos) << outcome.error;
        // When a file is involved the message has to name its path. Rows without one are held to
        // the option and value through their fragments.
        if (!c.file.empty()) {
            EXPECT_NE(outcome.error.find(file.path), std::string::npos);
        }
        for (const std::string& part : c.messageParts) {
            EXPECT_NE(outcome.error.find(part), std::string::npos)
                << "'" << part << "' in: " << outcome.error;
        }
    }
    // A missing file cannot be a row of the table, because TempFile creates whatever file it is
    // given, and an empty text stands for no option.
    const OptionsOutcome missing = parse({"--island-algorithms", "/no/such/islands"});
    EXPECT_NE(missing.error.find("--island-algorithms '/no/such/islands': cannot open"),
              std::string::npos)
        << missing.error;
}

// Takes the Examples section out of the help text and parses its commands as they are printed. The
// examples use relative file names, so the test works inside a folder of its own and has to change
// back before it ends.
TEST(Options, EveryHelpExampleParsesIntoARun) {
    char folder[] = "/tmp/archipel-help-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Parsing reads the objective file that an example names, so it has to exist before the loop
    // starts.
    const std::string objective = std::string(folder) + "/f.py";
    std::ofstream(objective) << "def fitness(x):\n    return (x * x).sum(axis=1)\n";
    // With a null buffer getcwd allocates one of the needed length; it is freed after the way back
    // has used it.
    char* const previous = getcwd(nullptr, 0);
    // From here until the way back the test uses only EXPECT. A failed ASSERT returns at once and
    // would leave the process in this folder for the tests that follow.
    ASSERT_EQ(chdir(folder), 0);
    const OptionsOutcome help = parse({"--help"});
    // The line end in front of the word makes the search match a heading at the start of a line,
    // not the same word inside a sentence. That line end stays in the text, so the first lines
    // read are empty or the heading, and the filter drops both.
    std::istringstream lines(help.text.substr(help.text.find("\nExamples:\n")));
    int examples = 0;
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests a prefix. Lines indented by two to five blanks pass;
        // headings with less and continuation text with six or more are skipped.
        if (line.rfind("  ", 0) != 0 || line.rfind("      ", 0) == 0) continue;  // a command
        std::istringstream words(line);
        std::vector<std::string> args;
        // Drops whatever launches the program. The word is stored before the flag is updated, so
        // "archipel" itself is left out too: "mpirun -n 4 archipel --seed 7" leaves "--seed" and
        // "7". Words are split at blanks only, so an example with a quoted blank would come apart
        // here.
        bool afterProgram = false;
        for (std::string word; words >> word;) {
            if (afterProgram) args.push_back(word);
            afterProgram = afterProgram || word == "archipel";
        }
        // An indented line that never names the program is not an example and does not count as
        // one.
        if (!afterProgram) continue;
        SCOPED_TRACE(line);
        const OptionsOutcome outcome = parse(args);
        EXPECT_EQ(outcome.action, OptionsAction::Run) << outcome.error;
        ++examples;
    }
    // Without this the test would pass on a changed help layout in which the filter finds no
    // command at all.
    EXPECT_GE(examples, 1) << help.text;
    // Has to come before the removal below, so that the process does not sit in a folder that no
    // longer exists.
    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);
    // rmdir takes only an empty folder, so the file goes first.
    std::remove(objective.c_str());
    rmdir(folder);
}

// Both modes return their output in the outcome's text and leave the printing to the caller, which
// is what lets this test read it without capturing standard output.
TEST(Options, HelpAndVersionPrintAndExitWithSuccess) {
    const OptionsOutcome help = parse({"--help"});
    EXPECT_EQ(help.action, OptionsAction::ExitSuccess);
    // A sample of the options, enough to notice a help text that has lost a group of them; it is
    // not meant to be complete.
    for (const char* option : {"--problem", "--dimension", "--gene-bits", "--config",
                               "--print-config", "--seed", "--target", "--time-limit"}) {
        EXPECT_NE(help.text.find(option), std::string::npos) << option;
    }
    const OptionsOutcome version = parse({"--version"});
    EXPECT_EQ(version.action, OptionsAction::ExitSuccess);
    // Finding the text at position 0 means that the version line begins with it, so the version
    // number after it can change freely.
    EXPECT_EQ(version.text.rfind("archipel ", 0), 0u) << version.text;
}

// The text of a config file, further arguments to go with it, and the condition on the resulting
// parameters.
struct ConfigCase {
    std::string file;
    // Placed after --config and its path. Rows that set one option in both places show which
    // source wins.
    std::vector<std::string> moreArgs;
    bool (*holds)(const GaParameters&);
};

TEST(ConfigFile, ValuesComeFromTheFileWithTheirTomlTypesAndTheCommandLineWins) {
    // Precedence is by source: dimension 50 in the file and 60 typed give 60. An empty file and
    // one with only a comment are valid and change nothing, so the defaults or the typed values
    // remain.
    const ConfigCase cases[] = {
        {"dimension = 50\ngene-bits = 8\n",
         {},
         [](const GaParameters& p) { return p.dimension == 50 && p.geneBits == 8; }},
        {"# a comment\nproblem = \"sphere\"\n",
         {},
         [](const GaParameters& p) { return p.problem == "sphere"; }},
        {"dimension = 50\n",
         {"--dimension", "60"},
         [](const GaParameters& p) { return p.dimension == 60; }},
        {"mutation = \"flip\"\n",
         {"--preset", "robust"},
         [](const GaParameters& p) {
             // The preset comes from the command line and the mutation from the file, yet flip
             // stays: a preset fills only the operators that neither source set. The gray code
             // proves that the preset was applied all the same.
             return p.operators.mutation == MutationKind::flip &&
                    p.operators.geneCode == GeneCode::gray;
         }},
        {"verbose = true\nseed = 42\n",
         {},
         [](const GaParameters& p) { return p.verbose && p.seed == 42u; }},
        // Lists give each variable its own bounds, numbers of either type.
        {"dimension = 3\nmin = [0, -1.5, 1e-3]\nmax = [10, 1.0, 2]\n",
         {},
         [](const GaParameters& p) {
             // boundsListed tells bounds written as lists from those of a --bounds file, which
             // sets boundsFile instead. With bounds present and boundsFile empty, the printer
             // knows to write the lists back.
             return p.bounds && p.boundsListed && p.boundsFile.empty() &&
                    p.bounds->lower == std::vector<float>{0.0f, -1.5f, 1e-3f} &&
                    p.bounds->upper == std::vector<float>{10.0f, 1.0f, 2.0f};
         }},
        // The command line's numbers take the place of both lists.
        {"dimension = 2\nmin = [0, 1]\nmax = [2, 3]\n",
         {"--min", "-1", "--max", "1"},
         [](const GaParameters& p) {
             // Both members have to be cleared. If boundsListed stayed set, the run would claim
             // lists that it no longer holds.
             return !p.bounds && !p.boundsListed && p.min == -1.0f && p.max == 1.0f;
         }},
        // A number keeps its meaning: one domain for every variable.
        {"dimension = 2\nmin = -1\nmax = 1\n",
         {},
         [](const GaParameters& p) { return !p.bounds && p.min == -1.0f && p.max == 1.0f; }},
        // Values keep their TOML types: an integer is a number too; a float keeps every digit.
        {"min = -3\nmax = 0.30000001\n",
         {},
         [](const GaParameters& p) { return p.min == -3.0f && p.max == 0.30000001f; }},
        {"time-limit = 2\nseed = 9223372036854775807\n",
         {},
         [](const GaParameters& p) {
             // The seed is the largest signed 64-bit integer. Reading it through a double would
             // round it to 9223372036854775808, so this row also shows that integers keep their
             // own path.
             return p.timeLimitSeconds == 2.0 && p.seed == 9223372036854775807ull;
         }},
        {"verbose = false\ndevice-per-local-rank = true\n",
         {},
         [](const GaParameters& p) { return !p.verbose && p.devices.perLocalRank; }},
        // A flag set to false in the file is not given: the host engine takes it.
        {"device-per-local-rank = false\nengine = 'host'\n",
         {},
         [](const GaParameters& p) { return p.engine == Engine::host; }},
        {"progress = 'always'\n",
         {"--progress=never"},
         [](const GaParameters& p) { return p.records.progress == ProgressMode::off; }},
        {"", {}, [](const GaParameters& p) { return p.dimension == makeGaParameters().dimension; }},
        {"# only a comment\n",
         {"--dimension", "3"},
         [](const GaParameters& p) { return p.dimension == 3; }},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Has to stay in scope until the parse below has read it; the next iteration gets a new
        // file with a new name.
        const TempFile file(c.file);
        std::vector<std::string> args = {"--config", file.path};
        args.insert(args.end(), c.moreArgs.begin(), c.moreArgs.end());
        const OptionsOutcome outcome = parse(args);
        EXPECT_EQ(outcome.action, OptionsAction::Run) << outcome.error;
        EXPECT_TRUE(c.holds(outcome.parameters));
    }
}

// Input files that are not bounded regular files: made in a folder removed
// with the fixture.
struct InputFiles {
    // Set by the constructor before anything else, because the path functions below build on it.
    std::string folder;
    InputFiles() {
        char name[] = "/tmp/archipel-inputs-XXXXXX";
        // Has to precede the calls below: with folder still empty, fifo() would give "/fifo" in
        // the root folder.
        folder = mkdtemp(name);
        // A pipe without a writer. Opening it for reading would wait for one, so a parser that
        // opens before it checks the kind of file would hang this test.
        mkfifo(fifo().c_str(), 0600);
        mkdir(subfolder().c_str(), 0700);
        // Comment lines: a config file, and a fitness file as far as the
        // options look into one (its build is the islands' check).
        const std::string line = "# a comment line of thirty-two.\n";
        // Grown by whole lines to at least the limit. A line is 32 bytes with its line end, and
        // 1048576 / 32 is 32768, so the lines fill one MiB exactly.
        std::string text;
        while (text.size() < userFileLimit) text += line;
        // Cuts off any overshoot, so that the file has exactly the limit's size even if the limit
        // or the line's length changes.
        text.resize(userFileLimit);
        std::ofstream(atLimit()) << text;
        // One byte more than the limit, which makes the 1048577 bytes expected in the refusal.
        // Together the two files pin the boundary from both sides.
        std::ofstream(overLimit()) << text << '\n';
    }
    // The entries go first, since rmdir removes only empty folders; the subfolder needs rmdir
    // itself.
    ~InputFiles() {
        for (const std::string& path : {fifo(), atLimit(), overLimit()}) std::remove(path.c_str());
        rmdir(subfolder().c_str());
        rmdir(folder.c_str());
    }
    // The paths are worked out from folder at each call, so there is one stored name and creation,
    // use and removal cannot drift apart.
    std::string fifo() const { return folder + "/fifo"; }
    std::string subfolder() const { return folder + "/folder"; }
    std::string atLimit() const { return folder + "/at-limit"; }
    std::string overLimit() const { return folder + "/over-limit"; }
};

// Each refusal names the file, says what it is and what is allowed, at once:
// a FIFO is never opened (it would wait for a writer), /dev/zero never read
// to its end, a /proc file's unknown size never taken for the whole text.
TEST(InputFiles, OnlyBoundedRegularFilesAreRead) {
    // One set of files serves all three options, which only read them.
    const InputFiles files;
    // Each second string is how the message goes on after the option and the quoted path. For the
    // /proc file only "read " is fixed at that place, because the number of bytes that follows
    // varies from run to run.
    const std::pair<std::string, std::string> refusals[] = {
        {"/nonexistent/input", "cannot open: No such file or directory"},
        {files.subfolder(), "not a regular file (a folder)"},
        {files.fifo(), "not a regular file (a FIFO)"},
        {"/dev/zero", "not a regular file (a character device)"},
        {"/dev/null", "not a regular file (a character device)"},
        {"/proc/self/status", "read "},
        {files.overLimit(), "1048577 bytes, too large"},
    };
    // The three options must give the same refusals word for word, so the same list is tried with
    // each.
    for (const char* option : {"--config", "--fitness", "--bounds"}) {
        for (const auto& [path, fault] : refusals) {
            SCOPED_TRACE(std::string(option) + " " + path);
            const OptionsOutcome outcome = parse({option, path});
            // A refused file has to end the parse. The text checks below would be pointless on an
            // accepted one.
            ASSERT_EQ(outcome.action, OptionsAction::ExitFailure);
            // The match at position 0 pins the start of the message in full: option, path and
            // fault in this order, with nothing in front.
            EXPECT_EQ(outcome.error.rfind(std::string(option) + " '" + path + "': " + fault, 0), 0u)
                << outcome.error;
            // The system reports a size of 0 for this file although reading it gives text. The
            // message states both numbers, and the part after the varying count is checked here.
            if (path == "/proc/self/status") {
                EXPECT_NE(outcome.error.find("of its 0 bytes"), std::string::npos) << outcome.error;
            }
            // The allowed size is stated with each refusal, also where size was not the fault,
            // such as for a folder.
            EXPECT_NE(
                outcome.error.find("allowed: a regular file of at most 1 MiB (1048576 bytes)"),
                std::string::npos)
                << outcome.error;
        }
        // A bounds file of comment lines holds no bounds at all.
        if (std::string(option) == "--bounds") continue;
        SCOPED_TRACE(option);
        // A file of exactly the limit is accepted, so the limit is inclusive. Its comment lines
        // are enough for a run: they set no option in a config file, and a fitness file's contents
        // are not compiled at this stage.
        const OptionsOutcome atLimit = parse({option, files.atLimit()});
        EXPECT_EQ(atLimit.action, OptionsAction::Run) << atLimit.error;
    }
}

// A config file that must be refused, with the fragments of its message.
struct BadConfigCase {
    std::string file;
    std::vector<std::string> messageParts;  // each must appear in the one message
    bool aboutOneKey = true;  // false: options at odds with each other, not one line of the file
};

// Each bad file gets one line in the program's words: the file, the line, the
// key and what is allowed, never the TOML parser's or CLI11's own words.
TEST(ConfigFile, EachBadFileGetsItsMessage) {
    // Long enough that quoting it whole would be plain to see: the message has to stay under 400
    // characters and give the length instead.
    const std::string longText(500000, 'x');
    const BadConfigCase cases[] = {
        {"dimensio = 20\n", {"line 1: unknown key 'dimensio'", "long options' names"}},
        {"generations = 5\n\ndimensio = 3\n", {"line 3: unknown key 'dimensio'"}},
        {"dimension = twenty\n", {"line 1, column 14: not TOML"}},
        {"dimension = = 30\n", {"line 1, column 13: not TOML"}},
        {"seed = 18446744073709551615\n", {"line 1", "not TOML"}},
        {"[island]\npopulation = 3\n", {"line 1: table 'island'", "no tables"}},
        {"help = true\n", {"line 1: key 'help'", "on the command line only"}},
        {"config = 'other.toml'\n", {"key 'config'"}},
        {"print-config = true\n", {"key 'print-config'"}},
        {"dimension = ''\n", {"line 1: dimension is a string; allowed: an integer"}},
        {"seed = \"1\"\n", {"seed is a string; allowed: an integer"}},
        {"verbose = 1\n", {"verbose is an integer; allowed: true or false"}},
        {"dimension = 2.5\n", {"dimension is a number with a fraction; allowed: an integer"}},
        {"min = 'low'\n", {"min is a string; allowed: a number"}},
        {"problem = 5\n", {"problem is an integer; allowed: a string in quotes"}},
        {"progress = true\n", {"progress is a boolean; allowed: a string in quotes"}},
        {"dimension = [1, 2]\n", {"dimension is a list"}},
        {"started = 1979-05-27\n", {"unknown key 'started'"}},
        {"generations = 1979-05-27\n", {"generations is a date or time"}},
        {"\n\ndimension = 0\n", {"line 3: --dimension '0': allowed: an integer from 1 to 131070"}},
        {"min = nan\n", {"line 1: --min 'nan': allowed: a finite number"}},
        {"time-limit = 1e-300\n", {"--time-limit '1e-300'", "from 0.000001"}},
        {"population = 1000000\ndimension = 100\n",
         {"--population '1000000'", "at --dimension 100"},
         false},
        {"engine = 'host'\nplatform = '0'\n", {"--engine 'host' and --platform '0'"}, false},
        {"problem = '" + longText + "'\n",
         {"line 1: --problem 'xxxxxxxxxx", "... (500000 characters)': allowed: rastrigin"}},
        {std::string(1000, 'k') + " = 1\n", {"unknown key 'kkkkkkkk", "... (1000 characters)'"}},
        {"kernels = 'a\nb'\n", {"line 1", "not TOML"}},
        {"max = true\n", {"max is a boolean; allowed: a number or a list of numbers"}},
        {"dimension = 2\nmin = [0, 'a']\nmax = [1, 2]\n",
         {"line 2: entry 2 of min is a string; allowed: finite numbers, one per variable"}},
        {"dimension = 2\nmin = [0, 1]\nmax = [\n  1,\n  [2]]\n",
         {"line 5: entry 2 of max is a list"}},
        {"dimension = 2\nmin = [0, true]\nmax = [1, 2]\n", {"entry 2 of min is a boolean"}},
        {"dimension = 2\nmin = [0, nan]\nmax = [1, 2]\n", {"entry 2 of min is not finite"}},
        {"dimension = 2\nmin = [0, -inf]\nmax = [1, 2]\n", {"entry 2 of min is not finite"}},
        {"dimension = 2\nmin = [0, 1e39]\nmax = [1, 2e39]\n",
         {"entry 2 of min lies beyond the float range"}},
        {"dimension = 2\nmin = [0, 1]\nmax = [1, 1]\n",
         {"line 2: min = [..] and max = [..] (line 3): variable 2: lower bound 1 is not below "
          "upper bound 1",
          "allowed: lists of one finite number per variable of --dimension 2, each min below its "
          "max"}},
        {"dimension = 2\nmin = [0, 1, 2]\nmax = [1, 2, 3]\n",
         {"line 2: min = [..] and max = [..] (line 3): 3 variables for a dimension of 2"}},
        {"dimension = 2\nmin = [0]\nmax = [1, 2]\n", {"1 lower bounds for 2 upper bounds"}},
        {"min = []\nmax = []\n", {"0 variables for a dimension of 20"}},
        {"dimension = 2\nmin = [0, 1]\nmax = 3\n",
         {"line 2: min = [..] and --max '3' a number",
          "allowed: min and max both lists, one bound per variable, or both numbers"}},
        {"dimension = 2\n\nmax = [0, 1]\n", {"line 3: max = [..] without min = [..]"}},
        {"dimension = 2\nmin = [0, 1]\nmax = [2, 3]\nbounds = '" BOUNDS_FILE("two.csv") "'\n",
         {"line 2: min = [..] and --bounds '" BOUNDS_FILE("two.csv") "': allowed: one of them"}},
        {"problem = 'rosenbrock'\ndimension = 2\nmin = [0, 0]\nmax = [2, 3e30]\n",
         {"lists min and max: rosenbrock's value overflows a float"}},
    };
    for (const BadConfigCase& c : cases) {
        // Cut to 80 characters, because one row holds a file of half a million.
        SCOPED_TRACE(c.file.substr(0, 80));
        const TempFile file(c.file);
        const OptionsOutcome outcome = parse({"--config", file.path});
        ASSERT_EQ(outcome.action, OptionsAction::ExitFailure);
        const std::string& error = outcome.error;
        // A fault in one key begins with the config file's path, so the user knows where to look.
        // Where valid options clash the message names the options instead, as they could as well
        // have come from the command line.
        if (c.aboutOneKey) {
            EXPECT_EQ(error.rfind("--config '" + file.path + "'", 0), 0u) << error;
        }
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // Guards the shortening of long values and keys: without it the row with 500000 characters
        // would print them all.
        EXPECT_LT(error.size(), 400u) << error;
        for (const char* parserWords : {"Error while parsing", "At Most", "INI", "++"}) {
            EXPECT_EQ(error.find(parserWords), std::string::npos) << error;
        }
        for (const std::string& part : c.messageParts) {
            EXPECT_NE(error.find(part), std::string::npos) << error;
        }
    }
}

// A fitness file whose name holds what TOML must quote or escape.
struct HostileFitnessFile {
    // path is built from folder and both are kept, since each is removed by its own call.
    std::string folder, path;
    HostileFitnessFile() {
        char name[] = "/tmp/archipel-config-XXXXXX";
        folder = mkdtemp(name);
        // The name holds an apostrophe, double quotes, a backslash, a line end, a letter beyond
        // ASCII and a tab. TOML's single-quoted strings on one line can hold neither an apostrophe
        // nor a line end, so the printer cannot simply put quotes around it. The .cl ending still
        // marks it as OpenCL C.
        path = folder + "/it's \"a\" f\\ile\n\u00e9\t.cl";
        // The file has to exist and hold text, because parsing --fitness reads it and refuses an
        // empty one.
        std::ofstream(path)
            << "float fitness(const global float* x, uint dimension) { return x[0]; }\n";
    }
    // The file goes before its folder, which has to be empty for rmdir.
    ~HostileFitnessFile() {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
};

// Each row is printed with --print-config, saved, and read back with --config. The result is
// judged twice: printing it again must give the same text, and its members must equal those of the
// direct parse. The text alone would not notice a parameter that the printer leaves out, since it
// would be absent both times.
TEST(ConfigFile, PrintedConfigurationReadsBackToTheSameRun) {
    const HostileFitnessFile hostile;
    // Paths and names with both quotes, backslashes, line ends, tabs, other
    // control characters and text beyond ASCII.
    const std::string bothQuotes = "/a dir/it's \"quoted\".cl";
    // The text is C:\new\table\" \' with real backslashes. If the printer left them unescaped in a
    // double-quoted string, \n and \t would read back as a line end and a tab.
    const std::string escapes = "C:\\new\\table\\\" \\'";
    // Holds a bare line feed, a carriage return with line feed, and three control characters. Each
    // has to come back byte for byte, so the line ends may not be made uniform on the way.
    const std::string lines = "/out/line one\nline two\r\n\x01\x1f\x7f.json";
    // Has characters of two, three and four bytes in UTF-8; the last lies beyond the 16-bit range
    // and would need the long form of a TOML escape.
    const std::string nonAscii = "/données/résultats-\u00fc\u4e2d\U0001f600.csv";
    // The three quotes in a row are the delimiters of TOML's multi-line strings, and a path of a
    // single line end tests the rule that such a string drops a line end right after its opening.
    // The empty row prints the standard job, and the long one sets many numbers away from their
    // defaults at once.
    const std::vector<std::vector<std::string>> runs = {
        {"--kernels", bothQuotes, "--results", escapes, "--history", lines},
        {"--kernels", "'''", "--results", "\"\"\"", "--history", nonAscii, "--platform", "\\"},
        {"--kernels", "'", "--platform", "\"", "--results", "\n"},
        {"--algorithm", "de,cmaes,ga"},
        {"--fitness", hostile.path},
        {},
        {"--problem",
         "griewank",
         "--dimension",
         "7",
         "--gene-bits",
         "13",
         "--min",
         "-0.1",
         "--max",
         "0.30000001",
         "--population",
         "33",
         "--generations",
         "5",
         "--migration-period",
         "0",
         "--stagnation-limit",
         "3",
         "--seed",
         "9",
         "--target",
         "1e-3",
         "--time-limit",
         "0.1",
         "--kernels",
         "/some where/k'1.cl",
         "--verbose",
         "--migrants",
         "3",
         "--migration-topology",
         "random",
         "--migrant-intake",
         "2"},
        {"--results", "/out/r.json", "--history", "h.csv", "--history-every", "4", "--progress"},
        {"--progress=always"},
        {"--evaluations", "100000", "--migration-schedule", "synchronous"},
        {"--platform", "Portable Computing", "--device-per-local-rank"},
        {"--platform", "0", "--device-type", "cpu"},
        {"--fitness", FITNESS_FILE("sphere"), "--max", "2"},
        {"--engine", "host", "--problem", "rosenbrock", "--verbose"},
        {"--preset", "robust", "--crossover", "uniform", "--mutation-rate", "0.03"},
        {"--engine", "device"},
        {"--device-sequence", "fused", "--fitness", FITNESS_FILE("sphere")},
        {"--engine", "host", "--fitness", ARCHIPEL_TEST_PYTHON, "--fitness-argument", "it's"},
        {"--bounds", BOUNDS_FILE("two.csv"), "--dimension", "2", "--problem", "sphere"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // A copy, because the row is parsed once more below without --print-config.
        std::vector<std::string> printing = args;
        printing.push_back("--print-config");
        const OptionsOutcome printed = parse(printing);
        // Printing ends in ExitSuccess, not Run, while the file read back below must give a run.
        // The two assertions tell a printer's failure from a reader's.
        ASSERT_EQ(printed.action, OptionsAction::ExitSuccess) << printed.error;
        const TempFile file(printed.text);
        const OptionsOutcome reread = parse({"--config", file.path});
        ASSERT_EQ(reread.action, OptionsAction::Run) << reread.error << "\n" << printed.text;
        // Printing what was read back must change nothing, so a configuration can be saved and
        // reused repeatedly without drifting.
        EXPECT_EQ(formatConfigFile(reread.parameters), printed.text);
        // The reference is parsed from the row itself and not taken from the printing run, so it
        // has not passed through any text form.
        const OptionsOutcome direct = parse(args);
        const GaParameters& a = direct.parameters;
        const GaParameters& b = reread.parameters;
        EXPECT_EQ(a.problem, b.problem);
        EXPECT_EQ(a.dimension, b.dimension);
        EXPECT_EQ(a.geneBits, b.geneBits);
        // Not an option of its own: it has to be worked out again from the gene bits read back,
        // 2^13 - 1 = 8191 for the row with 13 bits.
        EXPECT_EQ(a.max_int_value, b.max_int_value);
        // Exact equality is right for floats here, because nine significant digits are enough to
        // identify any float.
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
        EXPECT_EQ(a.populationSize, b.populationSize);
        EXPECT_EQ(a.generations, b.generations);
        EXPECT_EQ(a.migrationPeriod, b.migrationPeriod);
        EXPECT_EQ(a.stagnationLimit, b.stagnationLimit);
        // Where a row types no seed both sides are empty, and two empty optionals compare equal. A
        // default number written in place of an absent value would fail here.
        EXPECT_EQ(a.seed, b.seed);
        EXPECT_EQ(a.target, b.target);
        EXPECT_EQ(a.timeLimitSeconds, b.timeLimitSeconds);
        EXPECT_EQ(a.evaluations, b.evaluations);
        EXPECT_EQ(a.migration.schedule, b.migration.schedule);
        EXPECT_EQ(a.kernelFile, b.kernelFile);
        EXPECT_EQ(a.fitnessFile, b.fitnessFile);
        // One row passes "it's" as the argument, so the quoting is tested on plain strings and not
        // only on paths.
        EXPECT_EQ(a.fitnessArgument, b.fitnessArgument);
        EXPECT_EQ(a.boundsFile, b.boundsFile);
        EXPECT_EQ(a.bounds.has_value(), b.bounds.has_value());
        // Reading through an empty optional is undefined. If only one side has bounds, the check
        // above has already failed and there is nothing left to compare.
        if (a.bounds && b.bounds) {
            EXPECT_EQ(a.bounds->lower, b.bounds->lower);
            EXPECT_EQ(a.bounds->upper, b.bounds->upper);
        }
        EXPECT_EQ(a.verbose, b.verbose);
        EXPECT_EQ(a.migration.maxMigrants, b.migration.maxMigrants);
        EXPECT_EQ(a.migration.topology, b.migration.topology);
        EXPECT_EQ(a.migration.intake, b.migration.intake);
        EXPECT_EQ(a.records.resultsFile, b.records.resultsFile);
        EXPECT_EQ(a.records.historyFile, b.records.historyFile);
        EXPECT_EQ(a.records.historyEvery, b.records.historyEvery);
        EXPECT_EQ(a.records.progress, b.records.progress);
        EXPECT_EQ(a.devices.platform, b.devices.platform);
        EXPECT_EQ(a.devices.type, b.devices.type);
        EXPECT_EQ(a.devices.perLocalRank, b.devices.perLocalRank);
        // The engine written for the standard job matters: that run has no options, but its
        // printed file does, and without an engine line the reread run would become automatic.
        EXPECT_EQ(a.engine, b.engine);
        EXPECT_EQ(a.deviceSequence, b.deviceSequence);
    }
}

}  // namespace

namespace {

// A config file's lists of bounds are written back as lists, which read
// back to the same bounds; with the command line's numbers in their place,
// the numbers.
TEST(ConfigFile, PrintedListsOfBoundsReadBackToTheSameBounds) {
    // The numbers mix what a list may hold: integers, fractions that floats hold exactly such as
    // -1.5, and ones they round, such as 0.1 and 5.12.
    const TempFile listed("dimension = 3\nmin = [0, -1.5, 0.1]\nmax = [10, 1e-3, 5.12]\n");
    const OptionsOutcome printed = parse({"--config", listed.path, "--print-config"});
    ASSERT_EQ(printed.action, OptionsAction::ExitSuccess) << printed.error;
    // Bounds are written with the nine digits that identify a float, so 0.1 becomes 0.100000001
    // and 5.12 becomes 5.11999989. Whole numbers get ".0" and stay TOML floats. The text read back
    // differs from the original file but gives the same floats.
    EXPECT_NE(printed.text.find("\nmin = [0.0, -1.5, 0.100000001]\nmax = [10.0, 0.00100000005, "
                                "5.11999989]\n"),
              std::string::npos)
        << printed.text;
    const TempFile file(printed.text);
    const OptionsOutcome reread = parse({"--config", file.path});
    ASSERT_EQ(reread.action, OptionsAction::Run) << reread.error;
    EXPECT_EQ(formatConfigFile(reread.parameters), printed.text);
    // Copied out of the temporary outcome, so it stays valid after the statement. It is read from
    // the original file and serves as the reference for the printed one.
    const GaParameters direct = parse({"--config", listed.path}).parameters;
    // Both have to hold bounds before they are read through below, hence an ASSERT.
    ASSERT_TRUE(reread.parameters.bounds && direct.bounds);
    EXPECT_EQ(reread.parameters.bounds->lower, direct.bounds->lower);
    EXPECT_EQ(reread.parameters.bounds->upper, direct.bounds->upper);

    // The typed numbers replace the lists before printing, so the output has one number each for
    // min and max and no trace of the file's lists.
    const OptionsOutcome numbers =
        parse({"--config", listed.path, "--min", "-1", "--max", "1", "--print-config"});
    ASSERT_EQ(numbers.action, OptionsAction::ExitSuccess) << numbers.error;
    EXPECT_NE(numbers.text.find("\nmin = -1.0\nmax = 1.0\n"), std::string::npos) << numbers.text;
}

// The configuration names the operators a run breeds with: the preset's,
// with an operator's own option in its place.
TEST(ConfigFile, PrintedConfigurationNamesTheEffectiveOperators) {
    // The typed crossover differs from the preset's choice only if it is printed as given, so the
    // output shows whether the combined operators were written or just the preset's name.
    const OptionsOutcome printed =
        parse({"--preset", "robust", "--crossover", "uniform", "--print-config"});
    ASSERT_EQ(printed.action, OptionsAction::ExitSuccess) << printed.error;
    // Gray code, random pattern, mixed mutation and requests with emigration come from the preset,
    // and uniform is the typed crossover. The unset rate appears as a comment line, so reading the
    // file back leaves it unset and gives it no number.
    for (const char* line :
         {"preset = 'robust'\n", "gene-code = 'gray'\n", "mutation-pattern = 'random'\n",
          "mutation = 'mixed'\n", "crossover = 'uniform'\n", "# mutation-rate: none",
          "migrant-requests = 'emigration'\n"}) {
        EXPECT_NE(printed.text.find(line), std::string::npos) << line << "\n" << printed.text;
    }
}

}  // namespace
