// The command line and config file of archipel: valid values reach the
// parameters, each bad one gives one message naming the option and what is
// allowed, and --print-config gives a file that --config reads back.
#include "archipel/config/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string defaultKernels = "/default/kernels.cl";

OptionsOutcome parse(std::vector<std::string> args) {
    args.insert(args.begin(), "archipel");
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    return parseArchipelOptions(static_cast<int>(argv.size()), argv.data(), defaultKernels);
}

// A file in the test's temporary folder that is removed with the fixture.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& text) {
        char name[] = "/tmp/archipel-config-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        std::ofstream(path) << text;
        close(fd);
    }
    ~TempFile() { std::remove(path.c_str()); }
};

TEST(Options, NoArgumentsGiveTheStandardRun) {
    const OptionsOutcome outcome = parse({});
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
    EXPECT_EQ(p.max_int_value, 15.0f);
    EXPECT_FALSE(p.seed.has_value());
    EXPECT_FALSE(p.target.has_value());
    EXPECT_FALSE(p.timeLimitSeconds.has_value());
    EXPECT_EQ(p.kernelFile, defaultKernels);
    EXPECT_TRUE(p.fitnessFile.empty());
    EXPECT_FALSE(p.verbose);
    EXPECT_TRUE(isStandardChoice(p.devices));
    EXPECT_EQ(p.engine, Engine::device);
    EXPECT_EQ(p.deviceSequence, DeviceSequence::standard);
}

#define FITNESS_FILE(name) ARCHIPEL_TEST_FITNESS_DIR "/" name ".cl"

struct ValidCase {
    std::vector<std::string> args;
    bool (*holds)(const GaParameters&);
};

TEST(Options, ValidValuesReachTheParameters) {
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
             return p.problem == "schwefel" && p.min == -500.0f && p.max == 500.0f;
         }},
        {{"--problem", "ackley", "--max", "1"},
         [](const GaParameters& p) { return p.min == -32.768f && p.max == 1.0f; }},
        {{"--seed", "18446744073709551615"},
         [](const GaParameters& p) { return p.seed == 18446744073709551615ull; }},
        {{"--target", "23.5", "--time-limit", "0.25"},
         [](const GaParameters& p) { return p.target == 23.5f && p.timeLimitSeconds == 0.25; }},
        {{"--migration-schedule", "synchronous"},
         [](const GaParameters& p) {
             return p.migration.schedule == MigrationSchedule::synchronous;
         }},
        {{"--evaluations", "18446744073709551615"},
         [](const GaParameters& p) { return p.evaluations == 18446744073709551615ull; }},
        {{"--kernels", "/k.cl", "--verbose"},
         [](const GaParameters& p) { return p.kernelFile == "/k.cl" && p.verbose; }},
        {{},
         [](const GaParameters& p) {
             return !p.migration.maxMigrants && p.migration.intake == 1 &&
                    p.migration.topology == MigrationTopology::all;
         }},
        {{"--migrants", "1", "--migrant-intake", "4"},
         [](const GaParameters& p) {
             return p.migration.maxMigrants == 1u && p.migration.intake == 4;
         }},
        {{"--migration-topology", "ring"},
         [](const GaParameters& p) { return p.migration.topology == MigrationTopology::ring; }},
        {{"--migration-topology", "random", "--migrants", "2147483647"},
         [](const GaParameters& p) {
             return p.migration.topology == MigrationTopology::random &&
                    p.migration.maxMigrants == 2147483647u;
         }},
        {{},
         [](const GaParameters& p) {
             return p.records.resultsFile.empty() && p.records.historyFile.empty() &&
                    p.records.historyEvery == 1 && p.records.progress == ProgressMode::off &&
                    !islandsReport(p.records);
         }},
        {{"--results", "r.json", "--history", "h.csv", "--history-every", "25"},
         [](const GaParameters& p) {
             return p.records.resultsFile == "r.json" && p.records.historyFile == "h.csv" &&
                    p.records.historyEvery == 25 && islandsReport(p.records);
         }},
        {{"--progress"},
         [](const GaParameters& p) {
             return p.records.progress == ProgressMode::whenTerminal && islandsReport(p.records);
         }},
        {{"--progress=always"},
         [](const GaParameters& p) { return p.records.progress == ProgressMode::always; }},
        {{"--progress=never"},
         [](const GaParameters& p) { return p.records.progress == ProgressMode::off; }},
        {{"--platform", "1", "--device-type", "gpu"},
         [](const GaParameters& p) {
             return p.devices.platform == "1" && p.devices.type == DeviceType::Gpu &&
                    !p.devices.perLocalRank;
         }},
        {{"--platform", "Portable", "--device-type", "default"},
         [](const GaParameters& p) {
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
             return p.devices.perLocalRank && p.devices.type == DeviceType::Accelerator;
         }},
        // A user fitness keeps the default problem's domain unless told.
        {{"--fitness", FITNESS_FILE("sphere")},
         [](const GaParameters& p) {
             return p.fitnessFile == FITNESS_FILE("sphere") && p.min == -5.12f && p.max == 5.12f;
         }},
        {{"--fitness", FITNESS_FILE("sphere"), "--min", "-1", "--max", "3"},
         [](const GaParameters& p) { return p.min == -1.0f && p.max == 3.0f; }},
        {{"--engine", "host"}, [](const GaParameters& p) { return p.engine == Engine::host; }},
        {{"--engine", "device", "--platform", "0", "--kernels", "/k.cl"},
         [](const GaParameters& p) {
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
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const OptionsOutcome outcome = parse(c.args);
        EXPECT_EQ(outcome.action, OptionsAction::Run) << outcome.error;
        EXPECT_TRUE(c.holds(outcome.parameters));
    }
}

struct InvalidCase {
    std::vector<std::string> args;
    std::vector<std::string> messageParts;  // each must appear in the one message
};

TEST(Options, EachInvalidValueGetsItsMessage) {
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
        {{"--time-limit", "0"}, {"--time-limit '0'", "above 0"}},
        {{"--time-limit", "-2"}, {"--time-limit '-2'"}},
        {{"--evaluations", "0"}, {"--evaluations '0'", "from 1 to"}},
        {{"--migration-schedule", "lockstep"},
         {"--migration-schedule 'lockstep'", "asynchronous, synchronous"}},
        {{"--evaluations", "1e6"}, {"--evaluations '1e6'", "an integer"}},
        {{"--config", "/nonexistent/archipel.toml"}, {"/nonexistent/archipel.toml"}},
        {{"--dimension", ""}, {"--dimension ''", "not an empty one"}},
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
        {{"--platform"}, {"--platform"}},
        {{"--fitness", "/nonexistent/f.cl"}, {"--fitness '/nonexistent/f.cl'", "cannot open"}},
        {{"--fitness", FITNESS_FILE("empty")}, {"--fitness '" FITNESS_FILE("empty") "': empty"}},
        {{"--fitness", "/tmp"}, {"--fitness '/tmp'", "cannot read"}},
        {{"--fitness", FITNESS_FILE("sphere"), "--problem", "sphere"},
         {"--fitness", "--problem 'sphere'", "one of them"}},
        {{"--engine", "cpu"}, {"--engine 'cpu'", "allowed: device, host"}},
        {{"--engine", "Host"}, {"--engine 'Host'"}},
        {{"--engine", "host", "--fitness", FITNESS_FILE("sphere")},
         {"--engine 'host' and --fitness '" FITNESS_FILE("sphere") "'", "one of them",
          "needs --engine device"}},
        {{"--engine", "host", "--kernels", "/k.cl"}, {"--engine 'host' and --kernels '/k.cl'"}},
        {{"--engine", "host", "--platform", "0"}, {"--engine 'host' and --platform '0'"}},
        {{"--engine", "host", "--device-type", "cpu"}, {"--engine 'host' and --device-type 'cpu'"}},
        {{"--device-per-local-rank", "--engine", "host"},
         {"--engine 'host' and --device-per-local-rank"}},
        {{"--device-sequence", "lean"}, {"--device-sequence 'lean'", "allowed: standard, fused"}},
        {{"--device-sequence", "Fused"}, {"--device-sequence 'Fused'"}},
        {{"--engine", "host", "--device-sequence", "fused"},
         {"--engine 'host' and --device-sequence 'fused'", "needs --engine device"}},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const OptionsOutcome outcome = parse(c.args);
        EXPECT_EQ(outcome.action, OptionsAction::ExitFailure);
        EXPECT_EQ(outcome.error.find('\n'), std::string::npos) << outcome.error;
        for (const std::string& part : c.messageParts) {
            EXPECT_NE(outcome.error.find(part), std::string::npos) << outcome.error;
        }
    }
}

TEST(Options, HelpAndVersionPrintAndExitWithSuccess) {
    const OptionsOutcome help = parse({"--help"});
    EXPECT_EQ(help.action, OptionsAction::ExitSuccess);
    for (const char* option : {"--problem", "--dimension", "--gene-bits", "--config",
                               "--print-config", "--seed", "--target", "--time-limit"}) {
        EXPECT_NE(help.text.find(option), std::string::npos) << option;
    }
    const OptionsOutcome version = parse({"--version"});
    EXPECT_EQ(version.action, OptionsAction::ExitSuccess);
    EXPECT_EQ(version.text.rfind("archipel ", 0), 0u) << version.text;
}

struct ConfigCase {
    std::string file;
    std::vector<std::string> moreArgs;
    bool (*holds)(const GaParameters&);
};

TEST(ConfigFile, ValuesComeFromTheFileAndTheCommandLineWins) {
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
        {"verbose = true\nseed = 42\n",
         {},
         [](const GaParameters& p) { return p.verbose && p.seed == 42u; }},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.file);
        const TempFile file(c.file);
        std::vector<std::string> args = {"--config", file.path};
        args.insert(args.end(), c.moreArgs.begin(), c.moreArgs.end());
        const OptionsOutcome outcome = parse(args);
        EXPECT_EQ(outcome.action, OptionsAction::Run) << outcome.error;
        EXPECT_TRUE(c.holds(outcome.parameters));
    }
}

TEST(ConfigFile, BadFilesAreNamedInTheMessage) {
    const std::pair<std::string, std::string> cases[] = {
        {"dimensio = 20\n", "dimensio"},          {"dimension = twenty\n", "--dimension 'twenty'"},
        {"[island]\npopulation = 3\n", "island"}, {"help = true\n", "help"},
        {"dimension = ''\n", "--dimension ''"},
    };
    for (const auto& [text, part] : cases) {
        SCOPED_TRACE(text);
        const TempFile file(text);
        const OptionsOutcome outcome = parse({"--config", file.path});
        EXPECT_EQ(outcome.action, OptionsAction::ExitFailure);
        EXPECT_NE(outcome.error.find(part), std::string::npos) << outcome.error;
    }
    const OptionsOutcome folder = parse({"--config", "/tmp"});
    EXPECT_EQ(folder.action, OptionsAction::ExitFailure);
    EXPECT_NE(folder.error.find("/tmp"), std::string::npos) << folder.error;
}

TEST(ConfigFile, PrintedConfigurationReadsBackToTheSameRun) {
    const std::vector<std::vector<std::string>> runs = {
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
        {"--engine", "device"},
        {"--device-sequence", "fused", "--fitness", FITNESS_FILE("sphere")}};
    for (const auto& args : runs) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::vector<std::string> printing = args;
        printing.push_back("--print-config");
        const OptionsOutcome printed = parse(printing);
        ASSERT_EQ(printed.action, OptionsAction::ExitSuccess) << printed.error;
        const TempFile file(printed.text);
        const OptionsOutcome reread = parse({"--config", file.path});
        ASSERT_EQ(reread.action, OptionsAction::Run) << reread.error << "\n" << printed.text;
        EXPECT_EQ(formatConfigFile(reread.parameters), printed.text);
        const OptionsOutcome direct = parse(args);
        const GaParameters& a = direct.parameters;
        const GaParameters& b = reread.parameters;
        EXPECT_EQ(a.problem, b.problem);
        EXPECT_EQ(a.dimension, b.dimension);
        EXPECT_EQ(a.geneBits, b.geneBits);
        EXPECT_EQ(a.max_int_value, b.max_int_value);
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
        EXPECT_EQ(a.populationSize, b.populationSize);
        EXPECT_EQ(a.generations, b.generations);
        EXPECT_EQ(a.migrationPeriod, b.migrationPeriod);
        EXPECT_EQ(a.stagnationLimit, b.stagnationLimit);
        EXPECT_EQ(a.seed, b.seed);
        EXPECT_EQ(a.target, b.target);
        EXPECT_EQ(a.timeLimitSeconds, b.timeLimitSeconds);
        EXPECT_EQ(a.evaluations, b.evaluations);
        EXPECT_EQ(a.migration.schedule, b.migration.schedule);
        EXPECT_EQ(a.kernelFile, b.kernelFile);
        EXPECT_EQ(a.fitnessFile, b.fitnessFile);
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
        EXPECT_EQ(a.engine, b.engine);
        EXPECT_EQ(a.deviceSequence, b.deviceSequence);
    }
}

}  // namespace
