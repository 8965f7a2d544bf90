/*
 * Turns a TOML config file into option texts and number lists, and writes a run's parameters back
 * as such a file. Reading passes the raw text through the TOML parser and then walks the top-level
 * keys in line order; each key is checked against the option rows and appended to the items or the
 * lists of one ConfigRead. The first fault ends the walk and becomes the error. Writing walks the
 * same option rows, so both directions share one table of keys. A caller has to look at the error
 * first, since entries accepted before a fault stay in the result.
 */
#include "archipel/config/config_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>

#include "archipel/config/effective_configuration.h"
#include "archipel/config/option_rows.h"
#include "archipel/ga/user_file.h"

namespace {

const char* const allowedKeys =
    "allowed: one key = value per line, the keys the long options' names without dashes (see "
    "--help)";

const char* kindName(ConfigKind kind) {
    switch (kind) {
        case ConfigKind::integer:
            return "an integer";
        case ConfigKind::real:
            return "a number";
        case ConfigKind::text:
            return "a string in quotes";
        case ConfigKind::flag:
            break;
    }
    return "true or false";
}

// TOML's date, time and date-time values have no case of their own: they reach the default and
// share the last return.
const char* typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a number with a fraction";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::array:
            return "a list";
        case toml::node_type::table:
            return "a table";
        default:
            break;
    }
    return "a date or time";
}

// The option's text of a value of the option's type; false when the type is
// another. An integer is a number too.
bool optionText(const toml::node& node, ConfigKind kind, std::string& text) {
    switch (kind) {
        case ConfigKind::integer:
            if (!node.is_integer()) return false;
            text = std::to_string(node.as_integer()->get());
            return true;
        case ConfigKind::real:
            // An integer is written without a fraction, so 20 for a real option gives the text 20,
            // while a TOML float goes through exactDouble, whose seventeen digits read back as the
            // same double.
            if (node.is_integer()) {
                text = std::to_string(node.as_integer()->get());
            } else if (node.is_floating_point()) {
                text = exactDouble(node.as_floating_point()->get());
            } else {
                return false;
            }
            return true;
        case ConfigKind::text:
            if (!node.is_string()) return false;
            text = node.as_string()->get();
            return true;
        case ConfigKind::flag:
            if (!node.is_boolean()) return false;
            text = node.as_boolean()->get() ? "true" : "false";
            return true;
    }
    return false;
}

// The line serves two purposes: it is named in messages, and it is the sort key that puts the
// parsed keys back in the file's order.
std::uint32_t lineOf(const toml::node& node) {
    return node.source().begin.line;
}

// The options that are modes of the program, never read from a file.
bool isModeKey(const std::string& key) {
    return key == "help" || key == "version" || key == "print-config" || key == "config";
}

// A list of numbers, one per variable: each entry an integer or a number
// with a fraction that is a finite float.
std::string checkList(const std::string& path, const std::string& key, const toml::array& array,
                      std::vector<ConfigList>& lists) {
    ConfigList list{key, {}, lineOf(array)};
    for (std::size_t i = 0; i < array.size(); ++i) {
        const toml::node& entry = array[i];
        const std::string place = configPlace(path, lineOf(entry)) + ": entry " +
                                  std::to_string(i + 1) + " of " + key + " ";
        const std::string allowed = "; allowed: finite numbers, one per variable";
        if (!entry.is_integer() && !entry.is_floating_point()) {
            return place + "is " + typeName(entry) + allowed;
        }
        const double number = entry.value<double>().value();
        // TOML has inf and nan as float values, so a node of the right type can still hold no
        // usable number.
        if (!std::isfinite(number)) return place + "is not finite" + allowed;
        const float value = static_cast<float>(number);
        // A finite double can exceed the largest float, about 3.4e38: 1e39 passes the test above
        // and is refused here.
        if (!std::isfinite(value)) return place + "lies beyond the float range" + allowed;
        list.values.push_back(value);
    }
    // Reached when every entry has passed, so read.lists holds no half-checked list.
    lists.push_back(std::move(list));
    return {};
}

// One key of the file: a known option with a value of its type.
std::string checkItem(const std::string& path, const std::string& key, const toml::node& node,
                      ConfigRead& read) {
    const std::string place = configPlace(path, lineOf(node));
    // Tables are refused before the key is looked up, so [seed] is reported as a table and not as
    // a seed of the wrong type. A dotted key such as a.b = 1 makes a table too.
    if (node.is_table()) {
        return place + ": " + quoted("table", key) + ": " + allowedKeys + ", no tables";
    }
    // None of these keys has an option row; without this test they would be reported as unknown.
    if (isModeKey(key)) {
        return place + ": " + quoted("key", key) +
               ": allowed: options of a run (--help, --version, --print-config and --config are "
               "given on the command line only)";
    }
    const OptionRow* row = findOptionRow(key);
    if (!row) return place + ": unknown " + quoted("key", key) + "; " + allowedKeys;
    // A list given to any other option goes on to optionText, which refuses it by its type.
    if (row->listPerVariable && node.is_array()) {
        return checkList(path, key, *node.as_array(), read.lists);
    }
    ConfigItem item{key, {}, lineOf(node)};
    if (!optionText(node, row->kind, item.text)) {
        return place + ": " + key + " is " + typeName(node) + "; allowed: " + kindName(row->kind) +
               (row->listPerVariable ? " or a list of numbers, one per variable" : "");
    }
    read.items.push_back(std::move(item));
    return {};
}

// One note for every device option that the host engine leaves out.
std::string hostEngineNote() {
    std::string names;
    for (const OptionRow& row : optionRows()) {
        if (!row.deviceOnly) continue;
        names += (names.empty() ? "" : ", ") + configKey(row);
    }
    return "# " + names + ": none; the host engine opens no device";
}

// How an island settles engine = 'auto', and what would take the device.
std::string automaticEngineNote() {
    std::string names;
    for (const OptionRow& row : optionRows()) {
        if (!row.deviceOnly) continue;
        names += (names.empty() ? "" : ", ") + configKey(row);
    }
    return "# engine 'auto': each island takes the host engine when its only OpenCL device is a "
           "CPU driver, its device otherwise; " +
           names + ": none (one of them, or an OpenCL C fitness, takes engine = 'device')";
}

}  // namespace

std::string configPlace(const std::string& path, std::uint32_t line) {
    return quoted("--config", path) + " line " + std::to_string(line);
}

ConfigRead readConfigFile(const std::string& path) {
    ConfigRead read;
    const UserFile file = readUserFile(path);
    if (!file.fault.empty()) {
        read.error =
            quoted("--config", path) + ": " + file.fault + "; allowed: " + userFileAllowed();
        return read;
    }
    toml::table table;
    try {
        table = toml::parse(file.text, path);
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        read.error = configPlace(path, where.line) + ", column " + std::to_string(where.column) +
                     ": not TOML; " + allowedKeys;
        return read;
    }
    // The table is ordered by key; the file's first line is the one to report first.
    std::vector<std::pair<std::string, const toml::node*>> keys;
    // The pointers lead into table, which has to stay alive and unchanged until the loop below is
    // done.
    for (const auto& [key, node] : table) keys.emplace_back(std::string(key.str()), &node);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return lineOf(*a.second) < lineOf(*b.second);
    });
    for (const auto& [key, node] : keys) {
        read.error = checkItem(path, key, *node, read);
        if (!read.error.empty()) return read;
    }
    return read;
}

std::string formatConfigFile(const GaParameters& p) {
    std::string out = "# archipel configuration; read it back with --config FILE\n";
    for (const OptionRow& row : optionRows()) {
        // Device rows are passed over before their value is asked for, so their own absent notes
        // are not written either; the engine's note speaks for them.
        if (p.engine != Engine::device && row.deviceOnly) continue;
        if (const auto value = row.value(p)) {
            out += configKey(row) + " = " + tomlText(*value) + "\n";
        } else if (row.absentNote) {
            out += std::string(row.absentNote) + "\n";
        }
        // The note goes right after the engine's own line. It starts with #, so TOML skips it as a
        // comment when the file is read back.
        if (std::string(row.name) != "--engine") continue;
        if (p.engine == Engine::host) out += hostEngineNote() + "\n";
        if (p.engine == Engine::automatic) out += automaticEngineNote() + "\n";
    }
    return out;
}
