/*
 * Judges a job from outside, by the text it printed and by its processes under /proc. A line
 * counts as final only if each of its items passes a strict number check, so one stray word
 * rejects the whole line. The process search starts from the job's mark, then narrows by
 * executable and by rank. Failures show as empty results, which callers must check.
 */
#include "tests/faults/fault_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/run_command.h"

namespace {

// "-?<digits>.<six digits>"
bool isFixedSixDecimals(const std::string& item) {
    std::size_t k = item.empty() || item[0] != '-' ? 0 : 1;
    const std::size_t digitsStart = k;
    while (k < item.size() && std::isdigit(static_cast<unsigned char>(item[k]))) ++k;
    if (k == digitsStart || k >= item.size() || item[k] != '.') return false;
    // For "12.345678" the point is at k = 2, so 9 - 2 - 1 = 6 decimals.
    const std::size_t decimals = item.size() - k - 1;
    if (decimals != 6) return false;
    for (++k; k < item.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(item[k]))) return false;
    }
    return true;
}

// A process that has ended or cannot be read gives no entries, and so matches no rank.
std::vector<std::string> environmentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::vector<std::string> entries;
    for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
    return entries;
}

bool contains(const std::vector<std::string>& entries, const std::string& entry) {
    for (const auto& e : entries) {
        if (e == entry) return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<double>> finalLineValues(const std::string& line) {
    std::vector<double> values;
    std::size_t begin = 0;
    while (begin < line.size()) {
        const std::size_t space = line.find(' ', begin);
        if (space == std::string::npos) return std::nullopt;  // every item ends in a space
        const std::string item = line.substr(begin, space - begin);
        if (!isFixedSixDecimals(item)) return std::nullopt;
        values.push_back(std::strtod(item.c_str(), nullptr));
        begin = space + 1;
    }
    return values;
}

std::optional<std::vector<double>> findFinalLine(const std::string& text) {
    for (const auto& line : splitLines(text)) {
        auto values = finalLineValues(line);
        // Blank lines parse as rows of no values and must not end the search.
        if (values && !values->empty()) return values;
    }
    return std::nullopt;
}

std::vector<pid_t> rankProcesses(const std::string& program, const std::string& jobMark, int rank) {
    std::error_code error;
    const auto wanted = std::filesystem::canonical(program, error);
    std::vector<pid_t> found;
    for (pid_t pid : processesWithEnvironment(jobMark)) {
        const auto exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        // Skips processes that ended meanwhile and launchers that merely inherited the mark.
        if (error || exe != wanted) continue;
        const auto entries = environmentOf(pid);
        const std::string r = std::to_string(rank);
        // Whole entries are compared, so rank 1 does not match rank 10.
        if (contains(entries, "OMPI_COMM_WORLD_RANK=" + r) || contains(entries, "PMI_RANK=" + r)) {
            found.push_back(pid);
        }
    }
    return found;
}

std::string makeEmptyFolder(const std::string& name) {
    std::string pattern = testing::TempDir() + name + "-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path; the caller removes
    // the folder.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}
