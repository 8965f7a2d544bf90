// The default job's messages against peers that know only the documented
// protocol (protocol_island.cpp, protocol_server.cpp): a job whose server or
// islands come from elsewhere must complete, with every message of the
// documented size and the final line as the protocol gives it. A process
// that made any call its peers do not make (a collective, a communicator of
// its own) would leave the job hanging until the timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

int countStartingWith(const Lines& lines, const std::string& start) {
    int count = 0;
    for (const auto& line : lines) count += line.rfind(start, 0) == 0;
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
    for (const char* island :
         {"protocol island 1: start migrants ", "protocol island 2: start migrants "})
        EXPECT_EQ(countStartingWith(lines, island), 1) << run.out;
    EXPECT_EQ(countStartingWith(lines, "Running server"), 1) << run.out;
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
    int reports = 0;
    for (const auto& line : lines) {
        int island = 0, ready = 0, chromosomes = 0, requests = 0;
        float result = 0.0f;
        if (std::sscanf(line.c_str(),
                        "protocol server: island %d ready %d chromosomes %d requests %d result %f",
                        &island, &ready, &chromosomes, &requests, &result) != 5) {
            continue;
        }
        ++reports;
        EXPECT_EQ(ready, 1) << line;
        EXPECT_GE(chromosomes, 45) << line;
        EXPECT_LE(chromosomes, 50) << line;
    }
    EXPECT_EQ(reports, islands) << run.out;
    EXPECT_EQ(countStartingWith(lines, "Running OpenCL platform code"), islands) << run.out;
    EXPECT_EQ(countStartingWith(lines, "Vrijeme:"), islands) << run.out;
    // The peer server's final line, from the islands' results: "%f " each.
    const auto isFinalLine = [](const std::string& line) {
        float first = 0.0f, second = 0.0f;
        int end = 0;
        return std::sscanf(line.c_str(), "%f %f %n", &first, &second, &end) == 2 &&
               static_cast<std::size_t>(end) == line.size() && line.back() == ' ';
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isFinalLine), 1) << run.out;
}

}  // namespace
