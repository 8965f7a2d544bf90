/*
 * Turns a bounds file into two float vectors, or into one line saying what is wrong with it. The
 * text is read whole first, then the path's ending picks the TOML or the CSV reader, and both
 * append to the same bounds. Each reader returns an empty string for success, so a fault travels
 * up as plain text and gets the option and path put before it only at the end. The readers check
 * form; the check against the run's dimension comes after them.
 */
#include "archipel/objective/bounds_file.h"

#include <toml++/toml.h>

#include <charconv>
#include <sstream>

#include "archipel/ga/user_file.h"

namespace {

constexpr const char* boundsOption = "--bounds";

std::string faultOf(const std::string& path, const std::string& what) {
    return std::string(boundsOption) + " '" + path + "': " + what;
}

// The carriage return is among the blanks so that files with CRLF line ends read the same. Text of
// blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

enum class FloatText { number, notANumber, outOfRange };

// The whole of text as one float: a number beyond the float range is told
// apart from text that is no number.
FloatText parseFloat(const std::string& text, float& value) {
    // std::from_chars skips no leading blanks, so "1, 2" needs the trim before its second number
    // parses.
    const std::string number = trimmed(text);
    if (number.empty()) return FloatText::notANumber;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value);
    // This test comes before the range test: "1e50" is consumed whole and is out of range, while
    // "1e50x" stops early and is no number.
    if (stop != end) return FloatText::notANumber;
    if (error == std::errc::result_out_of_range) return FloatText::outOfRange;
    return error == std::errc() ? FloatText::number : FloatText::notANumber;
}

// Each line "lower,upper", or blank, or a comment.
std::string readCsvBounds(std::istream& in, VariableBounds& bounds) {
    std::string line;
    // The count goes up for skipped lines too, so a fault names the line an editor shows.
    for (std::uint32_t number = 1; std::getline(in, line); ++number) {
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        // Only the first comma splits: "1,2,3" leaves "2,3" as the upper side, which stops at its
        // comma and is refused.
        const auto comma = content.find(',');
        float lower = 0.0f;
        float upper = 0.0f;
        const std::string where = "line " + std::to_string(number) + ": '" + content + "' ";
        if (comma == std::string::npos) {
            return where + "is not two numbers lower,upper (floats, separated by a comma)";
        }
        const FloatText sides[] = {parseFloat(content.substr(0, comma), lower),
                                   parseFloat(content.substr(comma + 1), upper)};
        // Range faults of both sides go first, so "x,1e50" is reported for its range.
        for (const FloatText side : sides) {
            if (side == FloatText::outOfRange) {
                return where +
                       "has a number beyond the float range (at most about 3.4e38 in "
                       "magnitude)";
            }
        }
        if (sides[0] != FloatText::number || sides[1] != FloatText::number) {
            return where + "is not two numbers lower,upper (floats, separated by a comma)";
        }
        bounds.lower.push_back(lower);
        bounds.upper.push_back(upper);
    }
    // std::getline ends the loop at the end of the text and on a stream error alike; only bad()
    // tells them apart.
    if (in.bad()) return "cannot read";
    return {};
}

std::string lineOf(const toml::node& node) {
    return "line " + std::to_string(node.source().begin.line) + ": ";
}

// The array under key as floats, into values.
std::string readTomlArray(const toml::table& table, const char* key, std::vector<float>& values) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::string("no key '") + key + "' (an array of numbers)";
    const toml::array* array = node->as_array();
    if (array == nullptr) return lineOf(*node) + "'" + key + "' is not an array of numbers";
    for (std::size_t i = 0; i < array->size(); ++i) {
        const std::optional<double> number = (*array)[i].value<double>();
        // Integers such as 10 convert to double and pass; true and false are refused by their
        // type, whatever they convert to.
        if (!number || (*array)[i].is_boolean()) {
            return lineOf((*array)[i]) + "entry " + std::to_string(i + 1) + " of '" + key +
                   "' is not a number";
        }
        values.push_back(static_cast<float>(*number));
    }
    return {};
}

std::string readTomlBounds(const std::string& text, const std::string& path,
                           VariableBounds& bounds) {
    toml::table table;
    try {
        table = toml::parse(text, path);
    } catch (const toml::parse_error& error) {
        return "line " + std::to_string(error.source().begin.line) + ": " +
               std::string(error.description());
    }
    // Runs before the arrays are looked up, so a misspelt "mn" is named as unknown instead of
    // "min" as absent.
    for (const auto& [key, node] : table) {
        if (key != "min" && key != "max") {
            return lineOf(node) + "unknown key '" + std::string(key.str()) +
                   "' (allowed: min, max)";
        }
    }
    std::string fault = readTomlArray(table, "min", bounds.lower);
    if (fault.empty()) fault = readTomlArray(table, "max", bounds.upper);
    if (fault.empty() && bounds.lower.size() != bounds.upper.size()) {
        fault = "'min' has " + std::to_string(bounds.lower.size()) + " entries and 'max' " +
                std::to_string(bounds.upper.size());
    }
    return fault;
}

}  // namespace

BoundsFile readBoundsFile(const std::string& path, std::uint32_t dimension) {
    BoundsFile result;
    // Read as every input file is, so that a FIFO or a device never blocks.
    const UserFile file = readUserFile(path);
    if (!file.fault.empty()) {
        result.fault = faultOf(path, file.fault);
        return result;
    }
    std::istringstream lines(file.text);
    // The ending is compared by case: "b.TOML" is read as CSV.
    const std::string fault = path.ends_with(".toml")
                                  ? readTomlBounds(file.text, path, result.bounds)
                                  : readCsvBounds(lines, result.bounds);
    const std::string checked = fault.empty() ? boundsFault(result.bounds, dimension) : fault;
    if (!checked.empty()) {
        // A reader may have stored entries before its fault; clearing them keeps a faulty result
        // without bounds.
        result.bounds = {};
        result.fault = faultOf(path, checked);
    }
    return result;
}
