#include "archipel/config/effective_configuration.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "archipel/config/island_algorithms.h"
#include "archipel/config/option_rows.h"
#include "archipel/ga/user_file.h"

namespace {

std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A value on one line: a string's line ends (TOML writes them in a
// multi-line string) and backslashes are escaped.
std::string oneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line;
}

std::string keyOfLine(const std::string& line) {
    return line.substr(0, line.find('='));
}

// The shortest text that reads back to the same double, with the fraction
// TOML needs to read a float (20.0, not 20). Values are finite.
std::string tomlDouble(double value) {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string shortest(text, end);
    if (shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
    return shortest;
}

}  // namespace

std::vector<ConfigEntry> effectiveConfiguration(const GaParameters& parameters) {
    std::vector<ConfigEntry> entries;
    for (const OptionRow& row : optionRows()) {
        if (auto value = row.value(parameters))
            entries.push_back({configKey(row), std::move(*value)});
    }
    return entries;
}

std::string tomlText(const ConfigValue& value) {
    if (const double* real = std::get_if<double>(&value)) return tomlDouble(*real);
    if (const auto* list = std::get_if<std::vector<double>>(&value)) {
        std::string text = "[";
        for (std::size_t i = 0; i < list->size(); ++i) {
            text += (i == 0 ? "" : ", ") + tomlDouble((*list)[i]);
        }
        return text + "]";
    }
    std::ostringstream out;
    if (const std::string* text = std::get_if<std::string>(&value)) {
        // A literal string ('...') where it can hold the text; otherwise a
        // basic string on one line, escapes and all: TOML drops the line end
        // that opens a multi-line string, so such a value would not read back.
        const bool literal = std::none_of(text->begin(), text->end(), [](char c) {
            return c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        });
        auto flags = toml::format_flags::allow_unicode_strings;
        if (literal) flags |= toml::format_flags::allow_literal_strings;
        out << toml::toml_formatter(toml::value<std::string>(*text), flags);
        return out.str();
    }
    std::visit(
        [&](const auto& v) {
            using Type = std::decay_t<decltype(v)>;
            if constexpr (!std::is_same_v<Type, std::vector<double>>) out << toml::value<Type>(v);
        },
        value);
    return out.str();
}

// Each variable's bounds as exact floats, "lower:upper" separated by commas:
// ranks that read different bounds files under one name are told apart.
std::string boundsText(const std::optional<VariableBounds>& bounds) {
    if (!bounds) return {};
    std::string text;
    for (std::size_t j = 0; j < bounds->lower.size(); ++j) {
        text +=
            (j == 0 ? "" : ",") + exactFloat(bounds->lower[j]) + ":" + exactFloat(bounds->upper[j]);
    }
    return text;
}

namespace {

// What an --island-algorithms file chose, read by each rank from its own
// copy: ranks whose copies differ would disagree on the job's rows.
std::string islandChoicesText(const IslandAlgorithms& islands) {
    std::string text = algorithmListText(islands.fileInTurn);
    for (const auto& [rank, algorithm] : islands.byRank) {
        text += " " + std::to_string(rank) + "=" + algorithmName(algorithm);
    }
    return text;
}

}  // namespace

std::string canonicalConfiguration(const GaParameters& parameters,
                                   const std::string& fitnessFileContent) {
    std::string canonical;
    for (const OptionRow& row : optionRows()) {
        const auto value = row.value(parameters);
        canonical +=
            configKey(row) + "=" + (value ? oneLine(tomlText(*value)) : std::string()) + "\n";
    }
    canonical += "fitness-text=" +
                 (fitnessFileContent.empty() ? std::string() : hex(fnv1a(fitnessFileContent))) +
                 "\n";
    canonical += "bounds-values=" + boundsText(parameters.bounds) + "\n";
    canonical +=
        "island-algorithms-values=" + islandChoicesText(parameters.islandAlgorithms) + "\n";
    return canonical;
}

std::string checkpointedConfiguration(const GaParameters& parameters,
                                      const std::string& fitnessFileContent) {
    GaParameters withoutCheckpoints = parameters;
    withoutCheckpoints.checkpoints = CheckpointPlan{};
    // Notes on standard error change nothing of the run: a resumed job may
    // ask for them, or not.
    withoutCheckpoints.verbose = false;
    return canonicalConfiguration(withoutCheckpoints, fitnessFileContent);
}

std::uint64_t configurationDigest(const std::string& canonical) {
    return fnv1a(canonical);
}

std::string firstDifferingKey(const std::string& canonicalA, const std::string& canonicalB) {
    std::istringstream a(canonicalA);
    std::istringstream b(canonicalB);
    std::string lineA, lineB;
    while (true) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) return {};
        if (!moreA) return keyOfLine(lineB);
        if (!moreB || lineA != lineB) return keyOfLine(lineA);
    }
}

namespace {

const std::string refusedKey = "error=";

// The value a canonical text gives key, shown as the user would type it.
std::string canonicalValue(const std::string& canonical, const std::string& key) {
    std::istringstream lines(canonical);
    for (std::string line; std::getline(lines, line);) {
        if (keyOfLine(line) != key) continue;
        const std::string value = line.substr(std::min(line.size(), key.size() + 1));
        return value.empty() ? std::string("(not set)") : value;
    }
    return "(not set)";
}

}  // namespace

std::string refusedConfiguration(const std::string& error) {
    return refusedKey + error + "\n";
}

std::string describeConfigurationDifference(const std::string& server, const std::string& island,
                                            int islandRank) {
    if (island.rfind(refusedKey, 0) == 0) {
        return "its options are refused there (" +
               island.substr(refusedKey.size(), island.size() - refusedKey.size() - 1) + ")";
    }
    const std::string key = firstDifferingKey(server, island);
    return quoted(key + " is", canonicalValue(server, key)) + " on rank 0 and " +
           quoted("", canonicalValue(island, key)).substr(1) + " on rank " +
           std::to_string(islandRank);
}
