// The effective configuration as the processes of a job compare it: the same
// options give the same canonical text and digest, any difference (the user
// fitness file's text included) changes the digest and is named by its key.
#include "archipel/config/effective_configuration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archipel/config/options.h"

namespace {

// Command lines go through parsed() to become GaParameters, which are then rendered either by
// effectiveConfiguration(), as a list of typed entries, or by canonicalConfiguration(), as text of
// key=value lines. Two such texts meet in firstDifferingKey() and configurationDigest(), and the
// tests require these two to agree on what counts as a difference. The text of a fitness file is
// passed in as a plain string, while bounds and config files are really written and read. This
// macro builds a path by joining adjacent string literals, so its argument has to be a literal.
#define BOUNDS_FILE(name) ARCHIPEL_TEST_BOUNDS_DIR "/" name

// Takes the arguments by value because the program's name has to go in front of them, where
// argv[0] is expected. The last argument of the parse is the kernel path used when --kernels is
// absent.
GaParameters parsed(std::vector<std::string> args) {
    args.insert(args.begin(), "archipel");
    std::vector<const char*> argv;
    // The pointers borrow the characters held in args, so they are collected after the insertion,
    // which moves the strings, and args must stay unchanged until the parse is over.
    for (const auto& arg : args) argv.push_back(arg.c_str());
    const OptionsOutcome outcome =
        parseArchipelOptions(static_cast<int>(argv.size()), argv.data(), "/k.cl");
    // A non-fatal check, since GoogleTest's ASSERT macros return void and cannot be used in a
    // function that returns a value.
    EXPECT_EQ(outcome.action, OptionsAction::Run) << outcome.error;
    return outcome.parameters;
}

TEST(EffectiveConfiguration, ListsTheRunsValuesInHelpOrderWithTheirTypes) {
    const std::vector<ConfigEntry> entries = effectiveConfiguration(
        parsed({"--seed", "7", "--target", "0.5", "--verbose", "--engine", "device"}));
    std::vector<std::string> keys;
    for (const ConfigEntry& entry : entries) keys.push_back(entry.key);
    const std::vector<std::string> expected = {"problem",
                                               "dimension",
                                               "gene-bits",
                                               "min",
                                               "max",
                                               "population",
                                               "generations",
                                               "preset",
                                               "gene-code",
                                               "mutation-pattern",
                                               "mutation",
                                               "crossover",
                                               "migration-period",
                                               "stagnation-limit",
                                               "migration-topology",
                                               "migrant-intake",
                                               "migrant-requests",
                                               "migration-schedule",
                                               "seed",
                                               "target",
                                               "algorithm",
                                               "engine",
                                               "device-sequence",
                                               "kernels",
                                               "device-type",
                                               "device-per-local-rank",
                                               "verbose",
                                               "history-every",
                                               "progress"};
    EXPECT_EQ(keys, expected);
    const auto valueOf = [&](const std::string& key) {
        for (const ConfigEntry& entry : entries) {
            if (entry.key == key) return entry.value;
        }
        return ConfigValue(std::string("absent"));
    };
    EXPECT_EQ(valueOf("dimension"), ConfigValue(std::int64_t{20}));
    EXPECT_EQ(valueOf("seed"), ConfigValue(std::int64_t{7}));
    // A float parameter is the double of its nine digits, which reads back to it.
    EXPECT_EQ(valueOf("min"), ConfigValue(-5.11999989));
    EXPECT_EQ(valueOf("target"), ConfigValue(0.5));
    EXPECT_EQ(valueOf("problem"), ConfigValue(std::string("rastrigin")));
    EXPECT_EQ(valueOf("verbose"), ConfigValue(true));
}

struct DifferenceCase {
    std::vector<std::string> a, b;
    // The contents of each side's fitness file, not paths; empty when the side has none.
    std::string fitnessA, fitnessB;
    std::string firstKey;  // empty: the same configuration
};

TEST(ConfigurationDigest, IsEqualExactlyWhenTheConfigurationsAre) {
    const DifferenceCase cases[] = {
        {{}, {}, "", "", ""},
        {{"--dimension", "20"}, {"--generations", "1000"}, "", "", ""},
        {{"--min", "-5.12"}, {"--dimension", "20"}, "", "", ""},
        // The standard job keeps its device; a run with options leaves it to the islands.
        {{"--dimension", "20"}, {}, "", "", "engine"},
        {{"--engine", "auto"}, {"--seed", "3", "--engine", "auto"}, "", "", "seed"},
        {{"--dimension", "21"}, {}, "", "", "dimension"},
        {{"--dimension", "21", "--seed", "3"}, {"--seed", "4"}, "", "", "dimension"},
        {{"--seed", "3"}, {}, "", "", "seed"},
        {{"--max", "5.1199999"}, {"--max", "5.12"}, "", "", ""},
        {{"--max", "5.1"}, {"--max", "5.12"}, "", "", "max"},
        {{"--results", "a.json"}, {"--results", "b.json"}, "", "", "results"},
        {{"--engine", "host"}, {}, "", "", "engine"},
        {{},
         {},
         "float fitness(...) { return 0; }",
         "float fitness(...) { return 1; }",
         "fitness-text"},
        {{}, {}, "float fitness(...) { return 0; }", "", "fitness-text"},
        {{"--kernels", "a\nb"}, {"--kernels", "a\\nb"}, "", "", "kernels"},
        {{"--bounds", BOUNDS_FILE("two.csv"), "--dimension", "2"},
         {"--bounds", BOUNDS_FILE("two.csv"), "--dimension", "2"},
         "",
         "",
         ""},
    };
    for (const DifferenceCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " / " + ::testing::PrintToString(c.b));
        const std::string a = canonicalConfiguration(parsed(c.a), c.fitnessA);
        const std::string b = canonicalConfiguration(parsed(c.b), c.fitnessB);
        EXPECT_EQ(firstDifferingKey(a, b), c.firstKey) << a << "\n" << b;
        EXPECT_EQ(firstDifferingKey(b, a), c.firstKey);
        EXPECT_EQ(configurationDigest(a) == configurationDigest(b), c.firstKey.empty());
    }
}

// Ranks that read a bounds file of one name but other bounds (a file not
// copied to every node alike) run other jobs.
TEST(ConfigurationDigest, TellsBoundsFilesOfOneNameApartByTheirBounds) {
    // Both versions are written to this one path, so the option's own value is equal on both sides
    // and only the bounds read from the file can differ.
    const std::string path = testing::TempDir() + "bounds_digest.csv";
    const auto canonicalWith = [&](const char* text) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the next line parses it. The second call overwrites the first file.
        std::ofstream(path) << text;
        return canonicalConfiguration(parsed({"--bounds", path, "--dimension", "2"}), "");
    };
    const std::string a = canonicalWith("0,1\n-2,2\n");
    const std::string b = canonicalWith("0,1\n-2,3\n");
    std::remove(path.c_str());
    EXPECT_EQ(firstDifferingKey(a, b), "bounds-values");
    EXPECT_NE(a.find("\nbounds-values=0:1,-2:2\n"), std::string::npos) << a;
}

// Ranks that read an --island-algorithms file of one name but other
// choices would disagree on every island's strategy and the job's rows.
TEST(ConfigurationDigest, TellsIslandAlgorithmFilesOfOneNameApartByTheirChoices) {
    const std::string path = testing::TempDir() + "island_algorithms_digest";
    const auto canonicalWith = [&](const char* text) {
        std::ofstream(path) << text;
        return canonicalConfiguration(parsed({"--island-algorithms", path}), "");
    };
    const std::string names = canonicalWith("de\ncmaes\n");
    const std::string ranks = canonicalWith("2 = cmaes\n1 = de\n");
    const std::string swapped = canonicalWith("2 = de\n1 = cmaes\n");
    std::remove(path.c_str());
    EXPECT_EQ(firstDifferingKey(names, ranks), "island-algorithms-values");
    EXPECT_EQ(firstDifferingKey(ranks, swapped), "island-algorithms-values");
    EXPECT_NE(names.find("\nisland-algorithms-values=de,cmaes\n"), std::string::npos) << names;
    EXPECT_NE(ranks.find("\nisland-algorithms-values= 1=de 2=cmaes\n"), std::string::npos) << ranks;
}

// A config file's lists min and max are the run's bounds: ranks whose
// files list other bounds run other jobs.
TEST(ConfigurationDigest, TellsConfigFilesListingOtherBoundsApart) {
    const std::string path = testing::TempDir() + "listed_bounds.toml";
    const auto canonicalWith = [&](const char* text) {
        std::ofstream(path) << "dimension = 2\n" << text;
        return canonicalConfiguration(parsed({"--config", path}), "");
    };
    const std::string a = canonicalWith("min = [0, -2]\nmax = [1, 2]\n");
    const std::string b = canonicalWith("min = [0, -2]\nmax = [1, 3]\n");
    std::remove(path.c_str());
    // The changed upper bound alters both max and bounds-values; max is expected because its line
    // comes first.
    EXPECT_EQ(firstDifferingKey(a, b), "max");
    // Whole numbers are written with a fraction, so the 0 of the file appears as 0.0, and max
    // follows min directly.
    EXPECT_NE(a.find("\nmin=[0.0, -2.0]\nmax=[1.0, 2.0]\n"), std::string::npos) << a;
    EXPECT_NE(a.find("\nbounds-values=0:1,-2:2\n"), std::string::npos) << a;
}

TEST(ConfigurationDigest, CanonicalTextHasOneLinePerOption) {
    const std::string canonical =
        canonicalConfiguration(parsed({"--results", "line\none", "--seed", "1"}), "text");
    // The line end inside the path shows up as two backslashes and an n, so the value cannot break
    // the text into an extra line.
    EXPECT_NE(canonical.find("\nresults=\"line\\\\none\"\n"), std::string::npos) << canonical;
    EXPECT_NE(canonical.find("\nseed=1\n"), std::string::npos) << canonical;
    // An absent option keeps its line, so lines of two processes correspond.
    EXPECT_NE(canonical.find("\ntarget=\n"), std::string::npos) << canonical;
    // The digest of the fitness file's content: 16 hexadecimal digits.
    const std::size_t digest = canonical.find("\nfitness-text=") + 14;
    // The offset of 14 is the length of the searched text, a line end, 12 letters and dash, and
    // the equals sign. Finding the next line end 16 places on proves the value's length.
    EXPECT_EQ(canonical.find('\n', digest), digest + 16) << canonical;
    // FNV-1a 64 of the empty text is its offset basis.
    EXPECT_EQ(configurationDigest(""), 14695981039346656037ull);
    // One byte exercises the order of the steps: FNV-1a xors the byte in before it multiplies,
    // whereas FNV-1 multiplies first and gives another result. The empty text cannot tell them
    // apart.
    EXPECT_EQ(configurationDigest("a"), 0xaf63dc4c8601ec8cull);
}

}  // namespace
