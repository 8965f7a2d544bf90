// What the fault tests read from whole archipel jobs: the server's final
// fitness line, and the processes of a running job.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// The values of a line that is a row of "%f " items (six decimals, each
// followed by a space), as the server prints its final line; nothing when the
// line is not such a row. The empty line counts as a row of no values.
std::optional<std::vector<double>> finalLineValues(const std::string& line);

// The values of the first line of text that is a final line of at least one
// value; nothing when there is none.
std::optional<std::vector<double>> findFinalLine(const std::string& text);

// The processes of program (by /proc/<pid>/exe) alive now whose environment
// holds jobMark ("NAME=value") and whose MPI rank, as the launcher gave it
// (OMPI_COMM_WORLD_RANK or PMI_RANK), is rank.
std::vector<pid_t> rankProcesses(const std::string& program, const std::string& jobMark, int rank);

// An empty folder of its own under the test's temporary folder.
std::string makeEmptyFolder(const std::string& name);
