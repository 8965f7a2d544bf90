/*
 * Reads which strategy each island runs, from a comma-separated list or from a file, and writes
 * such a list back as text. A file is trimmed and read line by line; its first meaningful line
 * settles whether it holds bare names or RANK = NAME pairs, and the later lines must keep to that
 * form. Both readers collect into a local object and hand it over at the very end, so a fault
 * leaves the caller's data as it was. An empty return means success, any other is the message.
 */
#include "archipel/config/island_algorithms.h"

#include <charconv>
#include <sstream>

#include "archipel/config/option_rows.h"
#include "archipel/ga/user_file.h"

namespace {

constexpr const char* fileOption = "--island-algorithms";

// The carriage return counts as blank, so a file with Windows line ends reads like any other.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The largest rank a line may name: MPI's tags bound a job's ranks far
// below it, so a larger one is a typing error, not a job.
constexpr int maxRank = 1 << 20;

std::optional<int> parseRank(const std::string& text) {
    int rank = 0;
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, rank);
    // std::from_chars stops at the first character that does not fit, so 3x is caught by comparing
    // stop with end; 1048576 is the largest rank that passes.
    if (text.empty() || status != std::errc() || stop != end || rank < 1 || rank > maxRank) {
        return std::nullopt;
    }
    return rank;
}

enum class LineForm { none, name, rankName };

// One line of the file into islands; "" or what is wrong with it.
std::string readLine(const std::string& content, LineForm& form, IslandAlgorithms& islands) {
    const auto equals = content.find('=');
    const LineForm lineForm = equals == std::string::npos ? LineForm::name : LineForm::rankName;
    if (form != LineForm::none && lineForm != form) {
        return "mixes names alone with RANK = NAME lines";
    }
    form = lineForm;
    const std::string name =
        trimmed(equals == std::string::npos ? content : content.substr(equals + 1));
    const auto algorithm = findAlgorithm(name);
    if (!algorithm) return "'" + name + "' is not a strategy";
    if (lineForm == LineForm::name) {
        islands.fileInTurn.push_back(*algorithm);
        return {};
    }
    const std::string rankText = trimmed(content.substr(0, equals));
    const auto rank = parseRank(rankText);
    if (!rank)
        return "'" + rankText + "' is not an island's rank (1 to " + std::to_string(maxRank) + ")";
    if (!islands.byRank.emplace(*rank, *algorithm).second) {
        return "rank " + std::to_string(*rank) + " is named twice";
    }
    return {};
}

}  // namespace

std::string parseAlgorithmList(const std::string& text, std::vector<Algorithm>& algorithms) {
    std::vector<Algorithm> names;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        // After the last comma, comma is npos and the count comma - start is huge, which substr
        // cuts to the rest of the text. For de,cmaes the rounds take 2 characters from 0, then
        // everything from 3.
        const auto algorithm = findAlgorithm(text.substr(start, comma - start));
        if (!algorithm) {
            return quoted("--algorithm", text) + ": allowed: " + algorithmNames(", ") +
                   ", or a list of them separated by commas (island 1 runs the first, island 2 "
                   "the second, ..., in turn)";
        }
        names.push_back(*algorithm);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    algorithms = std::move(names);
    return {};
}

std::string algorithmListText(const std::vector<Algorithm>& algorithms) {
    std::string text;
    for (const Algorithm algorithm : algorithms) {
        if (!text.empty()) text += ',';
        text += algorithmName(algorithm);
    }
    return text;
}

std::string readIslandAlgorithms(const std::string& path, IslandAlgorithms& islands) {
    const std::string named = quoted(fileOption, path);
    const std::string allowed = "; allowed: " + userFileAllowed() + " of strategy names (" +
                                algorithmNames(", ") +
                                "), one a line taken in turn, or RANK = NAME lines, rank 1 and up";
    const UserFile file = readUserFile(path);
    if (!file.fault.empty()) return named + ": " + file.fault + allowed;
    IslandAlgorithms read;
    // islands is replaced as a whole at the end, so the list that --algorithm set has to be
    // carried over here or it would be lost.
    read.inTurn = islands.inTurn;
    LineForm form = LineForm::none;
    std::istringstream lines(file.text);
    std::string line;
    for (std::uint32_t number = 1; std::getline(lines, line); ++number) {
        const std::string content = trimmed(line);
        // Skipped lines still advance number, so a message names the line as an editor counts it.
        if (content.empty() || content.front() == '#') continue;
        const std::string fault = readLine(content, form, read);
        if (!fault.empty()) {
            return named + " line " + std::to_string(number) + ": " + fault + allowed;
        }
    }
    // The form is still none when the file had nothing but blank lines and comments.
    if (form == LineForm::none) return named + ": no strategy in it" + allowed;
    read.file = path;
    islands = std::move(read);
    return {};
}
