// Which strategy each island of a mixed archipelago runs: --algorithm's
// list of names, taken in turn, and --island-algorithms FILE, a list of
// names one a line or RANK = NAME lines (docs/options.md).
#pragma once

#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"

// The names of text ("de", "de,cmaes") into algorithms. Returns "" or what
// is wrong, naming the option: "--algorithm 'de,,x': allowed: ...".
std::string parseAlgorithmList(const std::string& text, std::vector<Algorithm>& algorithms);

// The names joined by commas, as the configuration writes them back.
std::string algorithmListText(const std::vector<Algorithm>& algorithms);

// Reads the file at path into islands.fileInTurn (a file of names) or
// islands.byRank (RANK = NAME lines; blank lines and # comments skipped).
// Returns "" or one line naming the file, the line and what is allowed.
std::string readIslandAlgorithms(const std::string& path, IslandAlgorithms& islands);
