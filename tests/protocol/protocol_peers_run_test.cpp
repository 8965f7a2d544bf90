// The default job's messages against peers that know only the documented
// protocol (protocol_island.cpp, protocol_server.cpp): a job whose server or
// islands come from elsewhere must complete, with every message of the
// documented size and the final line as the protocol gives it. A process
// that made any call its peers do not make (a collective, a communicator of
// its own) would leave the job hanging until the timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "tests/support/job_launch.h"

namespace {

constexpr double jobSeconds = 120.0;

// The value the server records for a chromosome of dimension copies of gene,
// as it prints it.
float chromosomeValue(std::uint32_t gene) {
    const GaParameters params = makeGaParameters();
    const std::vector<std::uint32_t> genes(params.dimension, gene);
    std::vector<float> values(params.dimension);
    decodeGenes(genes.data(), values.data(), params.dimension, params.min, params.max,
                params.max_int_value);
    return rastriginFitness(values.data(), params.dimension);
}

std::string printed(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f ", static_cast<double>(value));
    return text;
}

CommandResult runBounded(const std::vector<std::string>& command) {
    RunOptions options;
    options.stdinMode = StdinMode::Empty;
    options.timeoutSeconds = jobSeconds;
    return runCommand(command, options);
}

int countMatching(const Lines& lines, const std::regex& pattern) {
    int count = 0;
    for (const auto& line : lines) count += std::regex_match(line, pattern);
    return count;
}

TEST(ProtocolPeers, OurServerServesIslandsThatKnowOnlyTheProtocol) {
    // Two islands with different records, so that the one behind is sent
    // the other's chromosome when it asks.
    const std::uint32_t genes[2] = {6, 2};
    auto command = mpiCommand(1, ARCHIPEL_PROGRAM);
    for (std::uint32_t gene : genes) {
        appendMpmdProgram(
            command, 1,
            {PROTOCOL_ISLAND_PROGRAM, printed(chromosomeValue(gene)), std::to_string(gene)});
    }
    const auto run = runBounded(command);
    ASSERT_FALSE(run.timedOut) << "the job did not end within " << jobSeconds << " s\n"
                               << run.out << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const Lines lines = splitLines(run.out);
    EXPECT_EQ(countMatching(lines, std::regex("protocol island [12]: start migrants [0-9]+")), 2)
        << run.out;
    EXPECT_EQ(countMatching(lines, std::regex("Running server")), 1) << run.out;
    const std::string finalLine =
        printed(chromosomeValue(genes[0])) + printed(chromosomeValue(genes[1]));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), finalLine), 1)
        << "expected the final line \"" << finalLine << "\" in\n"
        << run.out;
}

TEST(ProtocolPeers, OurIslandsRunAgainstAServerThatKnowsOnlyTheProtocol) {
    constexpr int islands = 2;
    auto command = mpiCommand(1, PROTOCOL_SERVER_PROGRAM);
    appendMpmdProgram(command, islands, {ARCHIPEL_PROGRAM});
    const auto run = runBounded(command);
    ASSERT_FALSE(run.timedOut) << "the job did not end within " << jobSeconds << " s\n"
                               << run.out << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const Lines lines = splitLines(run.out);
    // 1000 generations: a chromosome every 20 (the last ones may still be in
    // flight when the server stops), one ready message and one result each.
    const std::regex report(
        "protocol server: island ([12]) ready 1 chromosomes ([0-9]+) requests ([0-9]+) result "
        "([0-9.]+)");
    int reports = 0;
    for (const auto& line : lines) {
        std::smatch match;
        if (!std::regex_match(line, match, report)) continue;
        ++reports;
        const int chromosomes = std::stoi(match[2]);
        EXPECT_GE(chromosomes, 45) << line;
        EXPECT_LE(chromosomes, 50) << line;
    }
    EXPECT_EQ(reports, islands) << run.out;
    EXPECT_EQ(countMatching(lines, std::regex("Running OpenCL platform code")), islands) << run.out;
    EXPECT_EQ(countMatching(lines, std::regex("Vrijeme:[0-9.]+")), islands) << run.out;
    EXPECT_EQ(countMatching(lines, std::regex("([0-9]+\\.[0-9]{6} ){2}")), 1) << run.out;
}

}  // namespace
