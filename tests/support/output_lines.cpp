/*
 * Splits the text of a run into lines and recognises or parses each line format by strict
 * matching. The parsers and checks share the digit and fixed-point tests, so a number with stray
 * characters or the wrong count of decimals is refused rather than read in part. Functions that
 * take a whole text go through splitLines first and then test line by line. Nothing is kept
 * between calls, so they can be called in any order.
 */
#include "tests/support/output_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The empty text is refused explicitly because all_of holds for an empty range. The lambda takes
// unsigned char since isdigit is undefined for negative char values.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "<prefix><number with decimals decimals, not negative><suffix>"
bool isNumberLine(std::string_view line, std::string_view prefix, std::size_t decimals,
                  std::string_view suffix) {
    // The length test keeps prefix and suffix from matching the same characters, so both removals
    // below stay within the line.
    if (line.size() < prefix.size() + suffix.size() || !line.starts_with(prefix) ||
        !line.ends_with(suffix)) {
        return false;
    }
    line.remove_prefix(prefix.size());
    line.remove_suffix(suffix.size());
    // isFixedPoint accepts a leading minus, so it is ruled out here first.
    return !line.starts_with('-') && isFixedPoint(line, decimals);
}

// The whole number that text is, digits only; nothing otherwise.
std::optional<int> wholeNumber(std::string_view text) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so atoi cannot overflow.
    if (!allDigits(text) || text.size() > 9) return std::nullopt;
    return std::atoi(std::string(text).c_str());
}

}  // namespace

Lines splitLines(const std::string& text) {
    Lines lines;
    std::size_t begin = 0;
    // "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a": a final line end opens no
    // further line.
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Lines withoutEmptyLines(const Lines& lines) {
    Lines text;
    for (const auto& line : lines) {
        if (!line.empty()) text.push_back(line);
    }
    return text;
}

// For "-0.500000" with 6 decimals, the minus goes, the point is at 1 and 8 - 1 - 1 = 6 digits
// follow. "nan" and "inf" fail for want of a point, ".5" for want of a digit before it.
bool isFixedPoint(std::string_view text, std::size_t decimals) {
    if (text.starts_with('-')) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    return point != std::string_view::npos && allDigits(text.substr(0, point)) &&
           text.size() - point - 1 == decimals && allDigits(text.substr(point + 1));
}

std::string identificationLine(int size, int rank) {
    return "SIZE = " + std::to_string(size) + " RANK = " + std::to_string(rank);
}

std::optional<Identification> parseIdentificationLine(const std::string& line) {
    constexpr std::string_view sizePrefix = "SIZE = ", rankPrefix = " RANK = ";
    const std::string_view text = line;
    const std::size_t rankAt = text.find(rankPrefix);
    if (!text.starts_with(sizePrefix) || rankAt == std::string_view::npos) return std::nullopt;
    const auto size = wholeNumber(text.substr(sizePrefix.size(), rankAt - sizePrefix.size()));
    const auto rank = wholeNumber(text.substr(rankAt + rankPrefix.size()));
    // Printing the parsed numbers again and comparing refuses spellings such as "SIZE = 04 RANK =
    // 1", which would otherwise parse.
    if (!size || !rank || identificationLine(*size, *rank) != line) return std::nullopt;
    return Identification{*size, *rank};
}

bool isRunTimeLine(const std::string& line) {
    return isNumberLine(line, "Vrijeme:", 6, "") && line.ends_with(".000000");
}

std::optional<std::vector<double>> finalLineValues(const std::string& line) {
    std::vector<double> values;
    std::size_t begin = 0;
    while (begin < line.size()) {
        const std::size_t space = line.find(' ', begin);
        if (space == std::string::npos) return std::nullopt;  // every item ends in a space
        const std::string item = line.substr(begin, space - begin);
        if (!isFixedPoint(item, 6)) return std::nullopt;
        values.push_back(std::strtod(item.c_str(), nullptr));
        begin = space + 1;
    }
    return values;
}

std::optional<std::vector<double>> findFinalLine(const std::string& text) {
    for (const auto& line : splitLines(text)) {
        auto values = finalLineValues(line);
        // An empty line parses as a row of no values, so it has to be skipped here.
        if (values && !values->empty()) return values;
    }
    return std::nullopt;
}

Lines probeValueLines(bool kernelRan) {
    Lines lines;
    for (int i = 0; i < probeValueCount; ++i) {
        lines.push_back(std::to_string(kernelRan ? 2 * i : i));
    }
    return lines;
}

bool isProbeTimeLine(const std::string& line) {
    return isNumberLine(line, probeTimePrefix, 3, " ms");
}

std::vector<DeviceNote> findDeviceNotes(const std::string& text) {
    std::vector<DeviceNote> notes;
    for (const std::string& line : splitLines(text)) {
        DeviceNote note;
        char platformName[256] = {};
        char deviceName[256] = {};
        // The width 255 leaves room for the terminating zero. The names are read only to check the
        // line's form; a name with no characters stops the scan below five conversions, so that
        // line gives no note.
        if (std::sscanf(line.c_str(), "rank %d: platform %d \"%255[^\"]\", device %d \"%255[^\"]\"",
                        &note.rank, &note.platformIndex, platformName, &note.deviceIndex,
                        deviceName) == 5) {
            notes.push_back(note);
        }
    }
    return notes;
}

Lines linesStartingWith(const std::string& text, const std::string& prefix) {
    Lines found;
    for (const std::string& line : splitLines(text)) {
        // Searching backwards from position 0 can match only at the line's start.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}
