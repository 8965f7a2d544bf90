#include "common/process_rank.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace {

std::optional<int> rankFromMpi;

// A rank is a decimal number; anything else in the variable is no rank.
int parseRank(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 0x7fffffff) return -1;
    return static_cast<int>(value);
}

}  // namespace

int launcherRank() {
    // MPI_RANK_VARIABLES: the names, separated by spaces (scripts/mpi-env).
    std::istringstream variables(MPI_RANK_VARIABLES);
    for (std::string variable; variables >> variable;) {
        const int rank = parseRank(std::getenv(variable.c_str()));
        if (rank >= 0) return rank;
    }
    return -1;
}

void setProcessRank(int rank) {
    rankFromMpi = rank;
}

int processRank() {
    if (rankFromMpi) return *rankFromMpi;
    const int rank = launcherRank();
    return rank >= 0 ? rank : 0;
}
