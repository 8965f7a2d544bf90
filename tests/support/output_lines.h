// The lines archipel and devprobe print, as the whole-run tests read them:
// the text of a run or of a file split into lines, and each line format told
// apart and parsed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Lines = std::vector<std::string>;

// The lines of a text, without their line ends; a last line without a line
// end counts as a line.
Lines splitLines(const std::string& text);

// The lines of text that begin with prefix, in order.
Lines linesStartingWith(const std::string& text, const std::string& prefix);

// The whole content of a file; "" when it cannot be read.
std::string readFile(const std::string& path);

Lines withoutEmptyLines(const Lines& lines);

// A number as "%.<decimals>f" prints it: an optional minus, digits, a point
// and exactly that many digits.
bool isFixedPoint(std::string_view text, std::size_t decimals);

// Every process's first line: "SIZE = <size> RANK = <rank>".
std::string identificationLine(int size, int rank);

struct Identification {
    int size = 0;
    int rank = 0;
};

// The size and rank an identification line names; nothing for any other line.
std::optional<Identification> parseIdentificationLine(const std::string& line);

// archipel's role lines and the islands' release.
inline constexpr std::string_view serverLine = "Running server";
inline constexpr std::string_view islandLine = "Running OpenCL platform code";
inline constexpr std::string_view startLine = "Start";
// What an island of the host engine prints in place of its platform's name.
inline constexpr std::string_view hostEngineLine = "Host engine (CPU, no OpenCL device)";

// An island's "Vrijeme:<whole milliseconds>.000000".
bool isRunTimeLine(const std::string& line);

// The values of a line that is a row of "%f " items (six decimals, each
// followed by a space), as the server prints its final line; nothing when the
// line is not such a row. The empty line counts as a row of no values.
std::optional<std::vector<double>> finalLineValues(const std::string& line);

// The values of the first line of text that is a final line of at least one
// value; nothing when there is none.
std::optional<std::vector<double>> findFinalLine(const std::string& text);

// devprobe: the buffer of probeValueCount values that vecAdd doubles (it adds
// each element's index), one per line, the first directly after
// kernelCreatedLine, then the kernel's time, "<probeTimePrefix><t> ms" with
// three decimals.
inline constexpr int probeValueCount = 256;
inline constexpr std::string_view kernelCreatedLine = "SUCCESS: clCreateKernel";
inline constexpr std::string_view probeTimePrefix = "Execution time in milliseconds = ";

// The value lines: 0, 2, ..., 510 when the kernel ran, otherwise the buffer
// as uploaded (0, 1, ..., 255).
Lines probeValueLines(bool kernelRan);

bool isProbeTimeLine(const std::string& line);

// The note of a process on its device (standard error, with --verbose):
// rank N: platform I "name", device J "name".
struct DeviceNote {
    int rank = 0;
    int platformIndex = 0;
    int deviceIndex = 0;
};

// The device notes among the lines of text, in their order.
std::vector<DeviceNote> findDeviceNotes(const std::string& text);
