/*
 * Holds the table from which the program's options are declared, checked, described and reported.
 * makeOptionRows builds it on the first call of optionRows, through small builders and some rows
 * written out by hand; each row pairs a function that adds the option to a CLI11 app with one that
 * reads its value back from the parameters. On the way in, a validator checks the text and may
 * rewrite it before CLI11 stores it or hands it to a callback. On the way out, an empty value
 * means that the option has no part in the run. The text helpers at the end word the messages and
 * write numbers that read back unchanged.
 */
#include "archipel/config/option_rows.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "archipel/config/island_algorithms.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/user_file.h"

namespace {

using Value = std::optional<ConfigValue>;

// The island's stopping clock counts microseconds: a shorter time limit
// would be a limit it cannot see.
constexpr double stoppingClockResolutionSeconds = 1e-6;

// A message shows at most this much of a value.
constexpr std::size_t shownValueLength = 100;

// The text counts as a number when std::from_chars uses all of it: 12x stops at the x and an empty
// text is an error, so both give nothing. from_chars skips no spaces, takes no leading plus and
// ignores the locale, and a number beyond the type's range is an error too. For floating-point
// types it also reads inf and nan, which the callers have to refuse themselves.
template <typename Number>
std::optional<Number> parseNumber(const std::string& text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (status != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The value each check hands CLI11 is the canonical text of what it checked,
// so that CLI11's own conversion (which reads "010" as octal, for one) cannot
// come to another number.
CLI::Validator integerIn(std::string name, std::uint64_t low, std::uint64_t high) {
    // CLI11 runs this function on the option's text and takes an empty return as success, any
    // other as the error message. The captures are copies because the validator is stored with the
    // option and runs after integerIn has returned.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const auto value = parseNumber<std::uint64_t>(text);
            // A negative number does not parse as unsigned, and one above 2^64 - 1 is out of
            // range, so both end in the same message as a value outside low..high. With low 1 and
            // high 1000, 0 and 1001 are refused, while 1 and 1000 pass.
            if (!value || *value < low || *value > high) {
                return quoted(name, text) + ": allowed: an integer from " + std::to_string(low) +
                       " to " + std::to_string(high);
            }
            text = std::to_string(*value);
            return {};
        },
        "");
}

// A finite number of the field's type, at least atLeast when given.
template <typename Real>
CLI::Validator finite(std::string name, std::string allowed, std::optional<Real> atLeast = {}) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const auto value = parseNumber<Real>(text);
            // The finiteness test comes before the comparison with atLeast, which therefore sees
            // neither NaN nor an infinity. For a float, 1e39 already fails in parseNumber as out
            // of range.
            if (!value || !std::isfinite(*value) || (atLeast && !(*value >= *atLeast))) {
                return quoted(name, text) + ": allowed: " + allowed;
            }
            // Nine digits for a float and seventeen for a double are enough for either to read
            // back unchanged. A float option given 5.12 is passed on as 5.11999989, which is the
            // same float.
            text = sizeof(Real) == sizeof(float) ? exactFloat(static_cast<float>(*value))
                                                 : exactDouble(static_cast<double>(*value));
            return {};
        },
        "");
}

// Every island names the platform in its messages; no platform's name is
// longer than this.
constexpr std::size_t platformTextLimit = 256;

CLI::Validator platformText(std::string name) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            if (!text.empty() && text.size() <= platformTextLimit) return {};
            return quoted(name, text) +
                   ": allowed: a platform's index, or part of its name (1 to " +
                   std::to_string(platformTextLimit) + " characters)";
        },
        "");
}

template <typename Find>
CLI::Validator oneOf(std::string name, std::string names, Find find) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            // An empty text is refused before find sees it, whatever find makes of one:
            // findProgress, for instance, reads it as auto. The find passed in must return
            // something that tests false for an unknown name; the text itself is not changed.
            if (text.empty() || !find(text)) return quoted(name, text) + ": allowed: " + names;
            return {};
        },
        "");
}

// For options whose field uses the empty string to mean that nothing was given. Accepting an empty
// text would make a given option look like an absent one.
CLI::Validator nonEmpty(std::string name) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            if (text.empty()) return name + " '': allowed: a value, not an empty one";
            return {};
        },
        "");
}

// A float as the double its nine digits read as: the configuration then
// shows -5.11999989, not -5.119999885559082, and reads back to the same float.
ConfigValue floatValue(float value) {
    return std::strtod(exactFloat(value).c_str(), nullptr);
}

// Each number goes through floatValue, so a bound in a list is written with the same nine digits
// as a single --min or --max, and the list keeps the order of the variables.
ConfigValue floatList(const std::vector<float>& values) {
    std::vector<double> list;
    for (const float value : values) list.push_back(std::get<double>(floatValue(value)));
    return list;
}

// The signed type is the one a config file's integers have. The cast keeps the value as long as it
// is at most 2^63 - 1; --seed and --evaluations are capped at that limit and the other integer
// rows at smaller ones.
ConfigValue integerValue(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

const char* progressName(ProgressMode mode) {
    switch (mode) {
        case ProgressMode::whenTerminal:
            return "auto";
        case ProgressMode::always:
            return "always";
        case ProgressMode::off:
            break;
    }
    return "never";
}

std::optional<ProgressMode> findProgress(const std::string& text) {
    if (text.empty() || text == "auto") return ProgressMode::whenTerminal;
    if (text == "always") return ProgressMode::always;
    if (text == "never") return ProgressMode::off;
    return std::nullopt;
}

// True for the device engine alone. With the automatic engine the device rows have no value
// either, since each island then settles its engine by itself.
bool onDevice(const GaParameters& p) {
    return p.engine == Engine::device;
}

bool runsDe(const GaParameters& p) {
    return jobRuns(p, Algorithm::de);
}

bool runsCmaes(const GaParameters& p) {
    return jobRuns(p, Algorithm::cmaes);
}

std::optional<CmaesRestarts> findRestarts(const std::string& name) {
    return cmaesRestartsNamed(name);
}

// A number in low..high, low itself allowed unless lowOpen.
CLI::Validator numberIn(std::string name, double low, bool lowOpen, double high) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const auto value = parseNumber<double>(text);
            // The comparisons are negated rather than reversed so that NaN, for which each of them
            // is false, is refused. Positive infinity fails against high even when high is the
            // largest double. With low 0, lowOpen set and high 1, a 0 is refused and a 1 passes.
            if (!value || !(lowOpen ? *value > low : *value >= low) || !(*value <= high)) {
                return quoted(name, text) + ": allowed: a number " +
                       (lowOpen ? "above " : "from ") + exactDouble(low) + " to " +
                       exactDouble(high);
            }
            text = exactDouble(*value);
            return {};
        },
        "");
}

// The shortest text that reads back as the same double: 2.6, not
// 2.6000000000000001.
std::string shortestDouble(double value) {
    char text[32];
    // std::to_chars writes no terminating zero, so the string is built from the two pointers. The
    // rows use this form for the defaults they show.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// A setting of differential evolution (LshadeSettings): in the effective
// configuration only when the islands run it.
template <typename Field>
OptionRow deIntegerRow(const char* name, std::string help, std::uint64_t low, std::uint64_t high,
                       Field field, std::string allowed) {
    // A default-constructed settings object supplies the shown default, so the text follows the
    // struct's initial values. field is a generic lambda that returns a reference to one member;
    // it is applied here to a constant object and below to the parsed options.
    const LshadeSettings d;
    // The braces fill OptionRow by position: name, kind, help, the value's type name, shown
    // default, allowed values, documented default, the function that adds the option, the one that
    // reads its value, and the note written when there is none. A member inserted in the middle of
    // OptionRow would shift the rows built this way. listPerVariable and deviceOnly are not given
    // here; makeOptionRows sets them where they apply.
    return {name,
            ConfigKind::integer,
            std::move(help),
            "N",
            std::to_string(field(d)),
            std::move(allowed),
            "",
            [=](CLI::App& app, const char* n, ParsedOptions& o) {
                // CLI11 writes straight into the member of o, so o has to stay in place until the
                // command line has been parsed.
                return app.add_option(n, field(o.parameters.real.de))
                    ->transform(integerIn(n, low, high));
            },
            [=](const GaParameters& p) -> Value {
                // Without a value the row is left out of the effective configuration, stands empty
                // in the canonical text and, having no note, leaves no line in a written config
                // file.
                if (!runsDe(p)) return std::nullopt;
                return integerValue(field(p.real.de));
            },
            nullptr};
}

template <typename Field>
OptionRow deRealRow(const char* name, std::string help, double low, bool lowOpen, double high,
                    Field field, std::string allowed) {
    const LshadeSettings d;
    return {name,
            ConfigKind::real,
            std::move(help),
            "X",
            shortestDouble(field(d)),
            std::move(allowed),
            "",
            [=](CLI::App& app, const char* n, ParsedOptions& o) {
                // numberIn rewrites the text with seventeen digits, so CLI11 converts it to the
                // very double that was checked.
                return app.add_option(n, field(o.parameters.real.de))
                    ->transform(numberIn(n, low, lowOpen, high));
            },
            [=](const GaParameters& p) -> Value {
                if (!runsDe(p)) return std::nullopt;
                return ConfigValue(field(p.real.de));
            },
            nullptr};
}

// The rows of differential evolution's settings, with the published
// defaults.
void addDeRows(std::vector<OptionRow>& rows) {
    // The auto& return type of the lambdas matters: without it the member would be returned by
    // value, and CLI11 would have nothing to bind to. For a constant settings object the same
    // lambda gives a constant reference.
    rows.push_back(deIntegerRow(
        "--de-memory-size", "de: slots of the F and CR success memories (H)", 1, 1000,
        [](auto& s) -> auto& { return s.memorySize; },
        "`--algorithm de`: slots of the F and CR success-history memories (H), 1 to 1000"));
    rows.push_back(deRealRow(
        "--de-pbest-rate", "de: x_pbest is one of the best p x population members", 0.0, true, 1.0,
        [](auto& s) -> auto& { return s.pbestRate; },
        "`--algorithm de`: p of current-to-pbest/1, above 0 to 1"));
    rows.push_back(deRealRow(
        "--de-archive-rate", "de: the archive holds up to this x population parents", 0.0, false,
        1000.0, [](auto& s) -> auto& { return s.archiveRate; },
        "`--algorithm de`: the external archive's size over the population, 0 to 1000"));
    rows.push_back(deIntegerRow(
        "--de-population-per-dimension",
        "de: initial population per variable when --population is not given", 1, 100000,
        [](auto& s) -> auto& { return s.populationPerDimension; },
        "`--algorithm de`: the initial population is this × dimension unless `--population` "
        "gives it, 1 to 100000"));
    // Only the range 3 to 2^24 (16777216) is checked here. The limit set by the initial population
    // depends on other options, whose values are not settled while one option is being parsed.
    rows.push_back(deIntegerRow(
        "--de-final-population",
        "de: the population at the evaluation budget, after linear reduction", 3, 1u << 24,
        [](auto& s) -> auto& { return s.finalPopulation; },
        "`--algorithm de`: the population the linear reduction reaches at the evaluation "
        "budget, 3 to 2^24, at most the initial population"));
    rows.push_back(deRealRow(
        "--de-initial-memory", "de: every F and CR memory slot's first value", 0.0, true, 1.0,
        [](auto& s) -> auto& { return s.initialMemory; },
        "`--algorithm de`: the first value of every F and CR memory slot, above 0 to 1"));
}

// An unsigned integer field of the parameters, from low to high.
template <typename Field>
OptionRow integerRow(const char* name, std::string help, const char* typeName, std::uint64_t low,
                     std::uint64_t high, Field field, std::string shownDefault,
                     std::string allowed) {
    // high must fit the type of the field: integerIn compares in 64 bits, and CLI11 converts the
    // checked digits to the field's type afterwards. The value function here always gives a value,
    // so a row that is sometimes absent has to replace it, as --checkpoint-every does.
    return {name,
            ConfigKind::integer,
            std::move(help),
            typeName,
            std::move(shownDefault),
            std::move(allowed),
            "",
            [=](CLI::App& app, const char* n, ParsedOptions& o) {
                return app.add_option(n, field(o.parameters))->transform(integerIn(n, low, high));
            },
            [=](const GaParameters& p) -> Value { return integerValue(field(p)); },
            nullptr};
}

// present decides apart from the text whether the option has a value: for --kernels it is
// onDevice, for the other rows made here a test that the field is not empty. The shown default
// stays empty, and documentedDefault says in words what applies without the option.
template <typename Field>
OptionRow textRow(const char* name, std::string help, const char* typeName, Field field,
                  bool (*present)(const GaParameters&), std::string allowed,
                  std::string documentedDefault) {
    return {name,
            ConfigKind::text,
            std::move(help),
            typeName,
            "",
            std::move(allowed),
            std::move(documentedDefault),
            [=](CLI::App& app, const char* n, ParsedOptions& o) {
                return app.add_option(n, field(o.parameters))->transform(nonEmpty(n));
            },
            [=](const GaParameters& p) -> Value {
                if (!present(p)) return std::nullopt;
                return ConfigValue(std::string(field(p)));
            },
            nullptr};
}

// A name from a list that sets an enumeration of the parameters.
template <typename Find, typename Set, typename Get>
OptionRow choiceRow(const char* name, std::string help, std::string names, Find find, Set set,
                    Get get, std::string shownDefault, std::string allowed) {
    // Whether the option has a value is left to get, which may return nothing, as it can for
    // --problem, --cmaes-restarts and --device-sequence. names is only the wording of the error
    // while find decides what is accepted, so the two must agree.
    return {name,
            ConfigKind::text,
            std::move(help),
            "NAME",
            std::move(shownDefault),
            std::move(allowed),
            "",
            [=](CLI::App& app, const char* n, ParsedOptions& o) {
                // The callback runs later, during parsing, so it holds o by reference and find and
                // set as copies. CLI11 runs the validator before the callback, and only because
                // oneOf has refused unknown names may the result of find be dereferenced without a
                // test; without the transform, *find(text) could read an empty result.
                return app
                    .add_option_function<std::string>(
                        n, [=, &o](const std::string& text) { set(o.parameters, *find(text)); })
                    ->transform(oneOf(n, names, find));
            },
            [=](const GaParameters& p) -> Value { return get(p); },
            nullptr};
}

// --algorithm: one strategy for every island, or a list of them that the
// islands take in turn.
OptionRow algorithmRow(const GaParameters& d) {
    return {
        "--algorithm",
        ConfigKind::text,
        "The islands' strategy: ga (bit genes, the default), de (adaptive differential "
        "evolution) or cmaes (CMA-ES with restarts), the last two over doubles on the host; "
        "a list such as de,cmaes: the islands take them in turn",
        "NAME[,NAME...]",
        algorithmName(d.algorithm),
        "the strategy every island runs (see [Algorithm](algorithm.md)): `ga`, the genetic "
        "algorithm over bit genes, `de`, adaptive differential evolution (L-SHADE), or "
        "`cmaes`, CMA-ES with restarts; the last two over double rows, on the host engine. "
        "A list of them separated by commas (`de,cmaes`): island 1 runs the first, island "
        "2 the second, ..., in turn (see [Mixed archipelagos](algorithm.md#mixed-archipelagos))",
        "",
        [](CLI::App& app, const char* n, ParsedOptions& o) {
            // The list is parsed twice: the validator keeps only the error message, and the
            // callback, run once the text has passed, parses again for the strategies and can
            // ignore the returned message.
            return app
                .add_option_function<std::string>(n,
                                                  [&o](const std::string& text) {
                                                      std::vector<Algorithm> list;
                                                      (void)parseAlgorithmList(text, list);
                                                      // On success parseAlgorithmList yields at least one
                                                      // entry, so front() is there to read. With de,cmaes
                                                      // the algorithm becomes de and inTurn holds both
                                                      // names.
                                                      o.parameters.algorithm = list.front();
                                                      // A single name is kept in algorithm alone, so an
                                                      // empty inTurn means that --algorithm gave one
                                                      // strategy and not a list.
                                                      if (list.size() == 1) list.clear();
                                                      o.parameters.islandAlgorithms.inTurn =
                                                          std::move(list);
                                                  })
                ->transform(CLI::Validator(
                    [](std::string& text) {
                        std::vector<Algorithm> list;
                        return parseAlgorithmList(text, list);
                    },
                    ""));
        },
        [](const GaParameters& p) -> Value {
            // inTurn wins when it is filled, since algorithm then holds only its first name. The
            // joined text, such as de,cmaes, is in the form that the validator above takes back.
            const std::vector<Algorithm>& list = p.islandAlgorithms.inTurn;
            return ConfigValue(list.empty() ? std::string(algorithmName(p.algorithm))
                                            : algorithmListText(list));
        },
        nullptr};
}

// A number setting of CMA-ES (CmaesSettings): in the effective
// configuration only when the islands run it.
template <typename Field>
OptionRow cmaesRealRow(const char* name, std::string help, double low, bool lowOpen, double high,
                       Field field, std::string allowed) {
    // Built like deRealRow, but over real.cmaes and reported only when runsCmaes holds. A change
    // to how such settings are checked or reported has to be made in both builders.
    const CmaesSettings d;
    return {name,
            ConfigKind::real,
            std::move(help),
            "X",
            shortestDouble(field(d)),
            std::move(allowed),
            "",
            [=](CLI::App& app, const char* n, ParsedOptions& o) {
                return app.add_option(n, field(o.parameters.real.cmaes))
                    ->transform(numberIn(n, low, lowOpen, high));
            },
            [=](const GaParameters& p) -> Value {
                if (!runsCmaes(p)) return std::nullopt;
                return ConfigValue(field(p.real.cmaes));
            },
            nullptr};
}

// CMA-ES's settings, with their defaults.
void addCmaesRows(std::vector<OptionRow>& rows) {
    using P = GaParameters;
    const CmaesSettings d;
    // As an upper end, the largest double keeps out nothing but infinity, which makes numberIn a
    // check for a finite number from the given lower end.
    constexpr double largest = std::numeric_limits<double>::max();
    rows.push_back(cmaesRealRow(
        "--cmaes-initial-step",
        "cmaes: the first step size of each run, a fraction of every variable's width", 0.0, true,
        1.0, [](auto& s) -> auto& { return s.initialStep; },
        "`--algorithm cmaes`: the first step size of each run, as a fraction of every "
        "variable's width, above 0 to 1"));
    // The accepted names are written out here, while findRestarts decides which are taken; a new
    // kind of restart has to be added to this wording as well.
    rows.push_back(choiceRow(
        "--cmaes-restarts",
        "cmaes: what follows a run that stalls: ipop (a larger population), bipop, none",
        "ipop, bipop, none", findRestarts, [](P& p, CmaesRestarts r) { p.real.cmaes.restarts = r; },
        [](const P& p) -> Value {
            if (!runsCmaes(p)) return std::nullopt;
            return ConfigValue(cmaesRestartsName(p.real.cmaes.restarts));
        },
        cmaesRestartsName(d.restarts),
        "`--algorithm cmaes`: what follows a run that stalls: `ipop` (a run with "
        "`--cmaes-population-factor` times the population), `bipop` (those interleaved with "
        "small-population, small-step runs) or `none`"));
    // The lower end is open: a factor of exactly 1 would leave the population as it was, so 1 is
    // refused and 1.5 passes.
    rows.push_back(cmaesRealRow(
        "--cmaes-population-factor", "cmaes: growth of the population per large restart", 1.0, true,
        10.0, [](auto& s) -> auto& { return s.populationFactor; },
        "`--algorithm cmaes`: how much a large restart's population grows, above 1 to 10"));
    rows.push_back(cmaesRealRow(
        "--cmaes-tol-fun", "cmaes: a run stops when its recent values lie within this", 0.0, false,
        largest, [](auto& s) -> auto& { return s.tolFun; },
        "`--algorithm cmaes`: a run stops when its recent best values and its last batch lie "
        "within this, a finite number from 0"));
    rows.push_back(cmaesRealRow(
        "--cmaes-tol-x", "cmaes: a run stops when its spread is below this times its first step",
        0.0, false, largest, [](auto& s) -> auto& { return s.tolX; },
        "`--algorithm cmaes`: a run stops when every coordinate's spread and path is below this "
        "times its first step, a finite number from 0"));
    rows.push_back(cmaesRealRow(
        "--cmaes-max-condition", "cmaes: a run stops when the covariance's condition passes this",
        1.0, true, largest, [](auto& s) -> auto& { return s.maxCondition; },
        "`--algorithm cmaes`: a run stops when the covariance's condition number exceeds this, "
        "a finite number above 1"));
}

// The operators' rows: the preset, then each operator, whose option wins
// over the preset's choice (applyPreset).
void addOperatorRows(std::vector<OptionRow>& rows, const GaParameters& d) {
    using P = GaParameters;
    const OperatorChoice& o = d.operators;
    // The setter records the preset and changes no operator. Because each operator has a row of
    // its own that reports its value, a written config file lists the preset and the operators
    // too, and the operators' own keys then decide.
    rows.push_back(choiceRow(
        "--preset",
        "Operators chosen together: default (the standard GA's) or robust (Gray-coded genes, "
        "drawn patterns, resets mixed with one-bit flips, migrants asked for with each "
        "emigration); the operators' own options win",
        choiceNames<OperatorPreset>(", "), findChoice<OperatorPreset>,
        [](P& p, OperatorPreset s) { p.preset = s; },
        [](const P& p) -> Value { return ConfigValue(choiceName(p.preset)); }, choiceName(d.preset),
        "`default` (the standard GA's operators) or `robust` (`--gene-code gray`, "
        "`--mutation-pattern random`, `--mutation mixed`, `--migrant-requests emigration`; see "
        "[Operators](algorithm.md#operators)); an option of its own wins over the preset"));
    // The template argument has to be spelt out, since choiceNames is given nothing but a
    // separator to tell the enumeration by. choiceNames and findChoice must get the same one, or
    // the message would offer names that are refused.
    rows.push_back(choiceRow(
        "--gene-code", "How a gene's bits give its grid point: binary or gray (Gray code)",
        choiceNames<GeneCode>(", "), findChoice<GeneCode>,
        [](P& p, GeneCode c) { p.operators.geneCode = c; },
        [](const P& p) -> Value { return ConfigValue(choiceName(p.operators.geneCode)); },
        choiceName(o.geneCode),
        "`binary` (the gene is its grid point) or `gray` (the gene is its point's Gray code, so "
        "that neighbouring points differ in one bit)"));
    rows.push_back(choiceRow(
        "--mutation-pattern",
        "The XOR pattern of a reset: hashed (from the gene's place and value) or random (drawn)",
        choiceNames<MutationPattern>(", "), findChoice<MutationPattern>,
        [](P& p, MutationPattern m) { p.operators.pattern = m; },
        [](const P& p) -> Value { return ConfigValue(choiceName(p.operators.pattern)); },
        choiceName(o.pattern),
        "`hashed` (a mix of the gene's index in the population and its value) or `random` (drawn "
        "from the island's generator for each mutating gene)"));
    rows.push_back(choiceRow(
        "--mutation",
        "What a mutation does: reset (XOR with the pattern), flip (one random bit) or mixed "
        "(either, with equal odds)",
        choiceNames<MutationKind>(", "), findChoice<MutationKind>,
        [](P& p, MutationKind m) { p.operators.mutation = m; },
        [](const P& p) -> Value { return ConfigValue(choiceName(p.operators.mutation)); },
        choiceName(o.mutation),
        "`reset` (the gene XORed with the mutation pattern), `flip` (one random bit of the gene) "
        "or `mixed` (a reset or a flip with equal odds)"));
    // Written out by hand because the rate is optional and depends on the dimension when absent:
    // there is no fixed number to show as the default, so the row gives it in words and carries a
    // note for the config file. With dimension 9 the odds are 1 in 10.
    rows.push_back(
        {"--mutation-rate", ConfigKind::real,
         "Odds that a gene mutates, 0 to 1 (default: 1 in dimension + 1)", "P", "",
         "0 to 1, in steps of 2^-15: the odds that a gene mutates", "1 in dimension + 1",
         [](CLI::App& app, const char* n, ParsedOptions& parsed) {
             // A callback sets the rate, so the optional stays empty unless the option is given.
             // That keeps a chosen rate of 0 distinct from no rate at all.
             return app
                 .add_option_function<double>(
                     n, [&parsed](double rate) { parsed.parameters.operators.mutationRate = rate; })
                 ->transform(CLI::Validator(
                     [n = std::string(n)](std::string& text) -> std::string {
                         const auto rate = parseNumber<double>(text);
                         // NaN fails these comparisons and is refused along with the numbers
                         // outside the range; both ends, 0 and 1, pass.
                         if (!rate || !(*rate >= 0.0 && *rate <= 1.0)) {
                             return quoted(n, text) + ": allowed: a number from 0 to 1";
                         }
                         text = exactDouble(*rate);
                         return {};
                     },
                     ""));
         },
         [](const P& p) -> Value {
             if (!p.operators.mutationRate) return std::nullopt;
             return ConfigValue(*p.operators.mutationRate);
         },
         "# mutation-rate: none; a gene mutates with odds 1 in dimension + 1"});
    rows.push_back(choiceRow(
        "--crossover",
        "How a child takes its parents' genes: mask (bits under a random mask where they differ) "
        "or uniform (each gene wholly from one parent)",
        choiceNames<CrossoverKind>(", "), findChoice<CrossoverKind>,
        [](P& p, CrossoverKind c) { p.operators.crossover = c; },
        [](const P& p) -> Value { return ConfigValue(choiceName(p.operators.crossover)); },
        choiceName(o.crossover),
        "`mask` (where the parents' bits differ, the bits of a random mask) or `uniform` (each "
        "gene wholly from one parent, drawn)"));
}

// The order of the calls below is the order in which a written config file and the canonical text
// list the options. The canonical text is compared between the ranks of a job and with the one a
// checkpoint records, so moving, adding or renaming a row changes that text and its digest.
std::vector<OptionRow> makeOptionRows() {
    using P = GaParameters;
    // The shown defaults are taken from this object, so a default changed in makeGaParameters
    // shows up here without another edit.
    const GaParameters d = makeGaParameters();
    const auto text = [](auto number) { return std::to_string(number); };
    const auto intMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    const auto uintMax = std::uint64_t{std::numeric_limits<std::uint32_t>::max()};
    // TOML integers are signed 64-bit, so a seed the config file can hold.
    const auto seedMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::vector<OptionRow> rows;
    // The setter stores the name from the problem it found, not the typed text. A fitness file
    // takes the place of the built-in problem, so with one the row gives no value and a written
    // config file names only the objective that runs.
    rows.push_back(choiceRow(
        "--problem", "Function to minimise: " + problemNames(", "), problemNames(", "),
        [](const std::string& n) { return findProblem(n); },
        [](P& p, const Problem& problem) { p.problem = problem.name; },
        [](const P& p) -> Value {
            if (!p.fitnessFile.empty()) return std::nullopt;
            return ConfigValue(p.problem);
        },
        d.problem,
        "`" + problemNames("`, `") + "` (see [Problems](objectives.md#built-in-problems))"));
    rows.push_back(integerRow(
        "--dimension", "Variables (genes per chromosome)", "N", 1, maxDimension,
        [](auto& p) -> auto& { return p.dimension; }, text(d.dimension),
        "variables per chromosome, 1 to " + text(maxDimension)));
    rows.push_back(integerRow(
        "--gene-bits", "Bits per gene, 1 to " + text(maxGeneBits), "BITS", 1, maxGeneBits,
        [](auto& p) -> auto& { return p.geneBits; }, text(d.geneBits),
        "bits per gene, 1 to " + text(maxGeneBits) +
            ": each variable takes 2^BITS evenly spaced values from "
            "`--min` to `--max`"));
    // One body makes both rows, --min first. The lambdas capture lower by value, because the loop
    // variable is gone by the time they run.
    for (const bool lower : {true, false}) {
        const char* name = lower ? "--min" : "--max";
        // This text goes into the error message only. The check itself is for a finite float:
        // whether --min lies below --max cannot be told while one of the two is being parsed.
        const std::string allowed =
            lower ? "a finite number below --max" : "a finite number above --min";
        rows.push_back(
            {name, ConfigKind::real,
             std::string(lower ? "Lower" : "Upper") +
                 " bound of every variable (default: the problem's)",
             "X", "",
             "a finite number, `--min` strictly below `--max`, on which a built-in problem's "
             "value fits a float; in a config file also a list, `min = [..]` and `max = [..]` "
             "together, one bound per variable of `--dimension` (see "
             "[Bounds per variable](objectives.md#bounds-per-variable))",
             "the problem's usual domain",
             [=](CLI::App& app, const char* n, ParsedOptions& o) {
                 float& field = lower ? o.parameters.min : o.parameters.max;
                 return app.add_option(n, field)->transform(finite<float>(n, allowed));
             },
             [=](const P& p) -> Value {
                 // Three cases, tried in this order. A bounds file comes first even when p.bounds
                 // is filled, since the file has its own key and --min and --max are refused
                 // beside it; then come bounds per variable, as a list; then the single bound.
                 if (!p.boundsFile.empty()) return std::nullopt;
                 // Listed bounds or an objective's own: each variable's, as searched.
                 if (p.bounds) return floatList(lower ? p.bounds->lower : p.bounds->upper);
                 return floatValue(lower ? p.min : p.max);
             },
             lower ? "# min: none; each variable's lower bound is the bounds file's"
                   : "# max: none; each variable's upper bound is the bounds file's"});
        // Set through rows.back(), so it must directly follow the push. The config file reader
        // accepts a list of numbers only for rows with this mark.
        rows.back().listPerVariable = true;
    }
    rows.push_back(textRow(
        "--bounds", "Each variable's own lower and upper bound, from a CSV or TOML file", "FILE",
        [](auto& p) -> auto& { return p.boundsFile; },
        [](const P& p) { return !p.boundsFile.empty(); },
        "each variable's own bounds in place of `--min`/`--max` (refused with them), on "
        "every engine and device sequence: CSV, one line `lower,upper` per variable, or "
        "`FILE.toml` "
        "with arrays `min = [..]` and `max = [..]`; one pair per variable of `--dimension` (see "
        "[Bounds per variable](objectives.md#bounds-per-variable))",
        "none"));
    // The limit on population × dimension spans two options, so the validator, which sees one
    // text, checks only the range of the population itself.
    rows.push_back(integerRow(
        "--population", "Individuals per island, at least " + text(minPopulationSize), "N",
        minPopulationSize, uintMax, [](auto& p) -> auto& { return p.populationSize; },
        text(d.populationSize),
        "individuals per island, at least " + text(minPopulationSize) +
            "; population × dimension at most 2^26; with `--algorithm de` the initial "
            "population (without it: `--de-population-per-dimension` × dimension)"));
    rows.push_back(integerRow(
        "--generations", "Generations per island", "N", 0, uintMax,
        [](auto& p) -> auto& { return p.generations; }, text(d.generations),
        "generations per island, 0 to " + text(uintMax) +
            "; with `--algorithm de` and `--evaluations` but no `--generations`, no limit"));
    addOperatorRows(rows, d);
    rows.push_back(integerRow(
        "--migration-period", "Generations between two emigrations of an island's best; 0: never",
        "N", 0, intMax, [](auto& p) -> auto& { return p.migrationPeriod; }, text(d.migrationPeriod),
        "generations between two emigrations of an island's best chromosome; 0: never"));
    rows.push_back(integerRow(
        "--stagnation-limit",
        "Generations without improvement before asking for migrants; 0: never", "N", 0, intMax,
        [](auto& p) -> auto& { return p.stagnationLimit; }, text(d.stagnationLimit),
        "generations without a better parent before the island asks for migrants; 0: never"));
    rows.push_back(
        {"--migrants", ConfigKind::integer,
         "Most migrants in one answer, the best first (default: every better island)", "K", "",
         "1 to " + text(intMax) +
             ": an answer to a request carries at most the K best of the eligible islands that "
             "are better than the requester, best first; without it every one of them, in rank "
             "order",
         "no limit",
         [=](CLI::App& app, const char* n, ParsedOptions& o) {
             // maxMigrants is optional and set by the callback alone: left empty it means no
             // limit, so no number has to stand for that. The validator starts at 1, and 0 is
             // refused rather than read as no limit.
             return app
                 .add_option_function<std::uint32_t>(
                     n, [&o](std::uint32_t k) { o.parameters.migration.maxMigrants = k; })
                 ->transform(integerIn(n, 1, intMax));
         },
         [](const P& p) -> Value {
             if (!p.migration.maxMigrants) return std::nullopt;
             return integerValue(*p.migration.maxMigrants);
         },
         "# migrants: no limit; an answer carries every better island's row"});
    rows.push_back(choiceRow(
        "--migration-topology",
        "Islands whose rows may answer a request: " + migrationTopologyNames(", "),
        migrationTopologyNames(", "), findMigrationTopology,
        [](P& p, MigrationTopology t) { p.migration.topology = t; },
        [](const P& p) -> Value {
            return ConfigValue(migrationTopologyName(p.migration.topology));
        },
        migrationTopologyName(d.migration.topology),
        "`all` (every other island), `ring` (the neighbours r-1 and r+1 among islands 1..N-1, "
        "wrapping), `random` (two other islands drawn afresh for each request, from the "
        "server's own generator, seeded by `--seed`)"));
    rows.push_back(integerRow(
        "--migrant-intake", "Pending migrants an island receives per generation, at least 1", "N",
        1, intMax, [](auto& p) -> auto& { return p.migration.intake; }, text(d.migration.intake),
        "1 to " + text(intMax) +
            ": pending migrants an island receives per generation, each replacing a parent it "
            "beats"));
    rows.push_back(choiceRow(
        "--migrant-requests",
        "When an island asks for migrants: stagnation (after --stagnation-limit generations "
        "without improvement) or emigration (also with each emigration); --preset robust: "
        "emigration",
        choiceNames<MigrantRequests>(", "), findChoice<MigrantRequests>,
        [](P& p, MigrantRequests r) { p.migration.requests = r; },
        [](const P& p) -> Value { return ConfigValue(choiceName(p.migration.requests)); },
        choiceName(d.migration.requests),
        "`stagnation` (after `--stagnation-limit` generations without a better parent) or "
        "`emigration` (also each time the island emigrates, every `--migration-period` "
        "generations); the default with `--preset default`, `emigration` with `--preset robust`"));
    // The names are spelt out in this row rather than taken from a function, so a new schedule has
    // to be added here as well as to findMigrationSchedule.
    rows.push_back(choiceRow(
        "--migration-schedule",
        "When islands exchange migrants: asynchronous (whenever due) or synchronous (in rounds "
        "every migration period, the same result run after run with --seed)",
        "asynchronous, synchronous", findMigrationSchedule,
        [](P& p, MigrationSchedule s) { p.migration.schedule = s; },
        [](const P& p) -> Value {
            return ConfigValue(migrationScheduleName(p.migration.schedule));
        },
        migrationScheduleName(d.migration.schedule),
        "`asynchronous` (islands emigrate and ask whenever their countdowns fall due) or "
        "`synchronous` (in rounds every migration period, answered from the round's table; with "
        "`--seed` the same result on every run: see "
        "[The synchronous schedule](algorithm.md#the-synchronous-schedule))"));
    // 0 is a seed like any other, so an absent seed is an empty optional and not a special number.
    // Until one is stored in the parameters the row gives no value, and a written config file
    // carries the note in its place.
    rows.push_back({"--seed", ConfigKind::integer,
                    "Seed of the job's generators (default: drawn from the system's entropy)", "S",
                    "", "0 to " + text(seedMax) + " (see [Seeds](algorithm.md#seeds))",
                    "drawn from the system's entropy and recorded (the standard job: the "
                    "calendar time)",
                    [=](CLI::App& app, const char* n, ParsedOptions& o) {
                        return app
                            .add_option_function<std::uint64_t>(
                                n, [&o](std::uint64_t seed) { o.parameters.seed = seed; })
                            ->transform(integerIn(n, 0, seedMax));
                    },
                    [](const P& p) -> Value {
                        if (!p.seed) return std::nullopt;
                        return integerValue(*p.seed);
                    },
                    "# seed: none; the job draws one from the system's entropy"});
    rows.push_back(
        {"--target", ConfigKind::real, "Stop an island once its best fitness is F or lower", "F",
         "", "an island stops once its best fitness is F or lower", "none",
         [](CLI::App& app, const char* n, ParsedOptions& o) {
             // finite<float> reads the text as a float at once, so the target is the float nearest
             // to the typed number. floatValue below writes that float's nine digits, and the same
             // target reads back.
             return app.add_option_function<float>(n, [&o](float f) { o.parameters.target = f; })
                 ->transform(finite<float>(n, "a finite number (a fitness value)"));
         },
         [](const P& p) -> Value {
             // No target gives no value, and the row has no note either, so a written config file
             // says nothing of it; --seed and --migrants leave a comment line instead.
             if (!p.target) return std::nullopt;
             return floatValue(*p.target);
         },
         nullptr});
    rows.push_back(
        {"--time-limit", ConfigKind::real, "Stop an island after this much run time", "SECONDS", "",
         "an island stops once its run time reaches this many seconds, at least 0.000001 (the "
         "stopping clock counts microseconds)",
         "none",
         [](CLI::App& app, const char* n, ParsedOptions& o) {
             // The lower end belongs to the range: 0.000001 passes, while 0.0000009, 0 and
             // negative numbers are refused. The shortest limit is thus one tick of the stopping
             // clock.
             return app
                 .add_option_function<double>(n,
                                              [&o](double s) { o.parameters.timeLimitSeconds = s; })
                 ->transform(finite<double>(
                     n,
                     "a finite number of seconds from 0.000001 (the stopping clock counts "
                     "microseconds)",
                     stoppingClockResolutionSeconds));
         },
         [](const P& p) -> Value {
             if (!p.timeLimitSeconds) return std::nullopt;
             return ConfigValue(*p.timeLimitSeconds);
         },
         nullptr});
    rows.push_back(
        {"--kernel-timeout", ConfigKind::real,
         "End the job when a generation of the user fitness runs longer than this", "SECONDS", "",
         "the job ends (status 4) with one line naming the fitness file when a generation of a "
         "user fitness has not returned after this many seconds, a GA island's records of its "
         "completed generations written first (stopped_by guard; without it, only a --time-limit "
         "run is guarded: the limit plus 10 s, and a generation that has not run three times "
         "the island's longest one is not cut short)",
         "none",
         [](CLI::App& app, const char* n, ParsedOptions& o) {
             // The least timeout is a millisecond: 0.001 passes and 0.0005 is refused. When the
             // option is not given the optional stays empty, which value below reports as no
             // value.
             return app
                 .add_option_function<double>(
                     n, [&o](double s) { o.parameters.kernelTimeoutSeconds = s; })
                 ->transform(finite<double>(n, "a finite number of seconds from 0.001", 1e-3));
         },
         [](const P& p) -> Value {
             if (!p.kernelTimeoutSeconds) return std::nullopt;
             return ConfigValue(*p.kernelTimeoutSeconds);
         },
         nullptr});
    rows.push_back(
        {"--evaluations", ConfigKind::integer,
         "Stop an island at the first generation boundary at or past N fitness evaluations", "N",
         "",
         "1 to " + text(seedMax) +
             ": an island stops at the first generation boundary at or past N fitness "
             "evaluations (see [Stopping rules](algorithm.md#stopping-rules))",
         "none",
         [=](CLI::App& app, const char* n, ParsedOptions& o) {
             // The upper end is seedMax, although this is a count, because integerValue turns the
             // number into a signed 64-bit one for the config file.
             return app
                 .add_option_function<std::uint64_t>(
                     n, [&o](std::uint64_t count) { o.parameters.evaluations = count; })
                 ->transform(integerIn(n, 1, seedMax));
         },
         [](const P& p) -> Value {
             if (!p.evaluations) return std::nullopt;
             return integerValue(*p.evaluations);
         },
         nullptr});
    // This row refuses only an empty path. Neither the file's ending nor its presence is looked at
    // while the option is read.
    rows.push_back(textRow(
        "--fitness",
        "Your objective in place of --problem: FILE.cl (OpenCL C, on the device), FILE.so (a "
        "shared library) or FILE.py (Python), the last two evaluated in the island's process",
        "FILE", [](auto& p) -> auto& { return p.fitnessFile; },
        [](const P& p) { return !p.fitnessFile.empty(); },
        "your own objective in place of `--problem` (see [Objectives](objectives.md)): "
        "`FILE.cl`, OpenCL C evaluated on each island's device (`--engine device` only), or "
        "`FILE.py`, Python, each " +
            userFileAllowed() +
            "; or `FILE.so`, a shared library defining `archipel_fitness`; the last two are "
            "evaluated in the island's process, on either engine",
        "none"));
    rows.push_back(textRow(
        "--fitness-argument", "Text handed to a FILE.so or FILE.py objective's init", "TEXT",
        [](auto& p) -> auto& { return p.fitnessArgument; },
        [](const P& p) { return !p.fitnessArgument.empty(); },
        "text handed to the init function of a `.so` or `.py` objective (`archipel_init`, "
        "`init(dimension, argument)`); only with one",
        "none (init takes \"\")"));
    rows.push_back(algorithmRow(d));
    // The row stores the path alone. The strategies themselves come from readIslandAlgorithms,
    // which fills an IslandAlgorithms from the file and keeps the inTurn list that --algorithm
    // set.
    rows.push_back(textRow(
        "--island-algorithms",
        "A file naming each island's strategy: names one a line, taken in turn, or RANK = NAME "
        "lines",
        "FILE", [](auto& p) -> auto& { return p.islandAlgorithms.file; },
        [](const P& p) { return !p.islandAlgorithms.file.empty(); },
        "each island's strategy (see [Mixed archipelagos](algorithm.md#mixed-archipelagos)), " +
            userFileAllowed() +
            ": strategy names one a line, island 1 the first line's, island 2 the second's, "
            "..., taken in turn; or lines `RANK = NAME` (rank 1 and up), the other islands "
            "running `--algorithm`'s; blank lines and `#` comments skipped",
        "none"));
    addDeRows(rows);
    addCmaesRows(rows);
    // Held in a variable because choiceRow leaves documentedDefault empty, and the default of this
    // option depends on other options and needs words of its own.
    OptionRow engine = choiceRow(
        "--engine",
        "What breeds each island: device (its OpenCL device), host (the CPU, no OpenCL driver "
        "needed) or auto (host where the island's only OpenCL device is a CPU driver, else "
        "device; the default with options, unless OpenCL C fitness or a device option needs "
        "the device)",
        engineNames(", "), findEngine, [](P& p, Engine e) { p.engine = e; },
        [](const P& p) -> Value { return ConfigValue(engineName(p.engine)); }, engineName(d.engine),
        "what breeds each island: `device` (its OpenCL device, the kernels), `host` (the CPU, "
        "no OpenCL driver needed) or `auto` (the host engine where the island's only OpenCL "
        "device is a CPU driver, else the device); see [Choosing the "
        "engine](devices.md#choosing-the-engine)");
    engine.documentedDefault =
        "`device` without options; with options `auto`, or `device` with `--fitness FILE.cl` or "
        "a device option";
    rows.push_back(std::move(engine));
    rows.push_back(choiceRow(
        "--device-sequence",
        "Commands of a generation on the device: standard (4 writes, 3 kernels, 2 reads) or "
        "fused (1 write, 1 kernel, 2 reads; the same results)",
        deviceSequenceNames(", "), findDeviceSequence,
        [](P& p, DeviceSequence s) { p.deviceSequence = s; },
        [](const P& p) -> Value {
            if (!onDevice(p)) return std::nullopt;
            return ConfigValue(deviceSequenceName(p.deviceSequence));
        },
        deviceSequenceName(d.deviceSequence),
        "the commands a device island gives its device each generation: `standard` (four "
        "writes, the three kernels, two reads) or `fused` (one write, one kernel, two reads; the "
        "same results; see [Device sequence](devices.md#device-sequence))"));
    // onDevice serves as the presence test, so the kernel file is reported for a device run
    // whether or not the option was given, and for no other engine.
    rows.push_back(textRow(
        "--kernels", "Island kernel source file", "FILE",
        [](auto& p) -> auto& { return p.kernelFile; }, onDevice, "the island kernel source",
        "the built-in kernel file"));
    rows.push_back(
        {"--platform", ConfigKind::text,
         "OpenCL platform of every island: its index, or part of its name (default: rank mod "
         "platform count)",
         "INDEX|NAME", "",
         "an OpenCL platform by its index, or the first whose name contains NAME (any case; "
         "at most " +
             std::to_string(platformTextLimit) + " characters)",
         "island r: platform r mod the platform count",
         [](CLI::App& app, const char* n, ParsedOptions& o) {
             // The text lands in o.platform, outside the parameters, while the value function
             // below reads p.devices.platform. The row therefore reports a platform only once the
             // parsed text has been carried over into the parameters; --device-type works the same
             // way.
             return app.add_option(n, o.platform)->transform(platformText(n));
         },
         [](const P& p) -> Value {
             // A device run without a platform gives no value, and a written config file then
             // carries the note. For the other engines formatConfigFile skips the row before it
             // asks, so the note appears only with the device engine.
             if (!onDevice(p) || p.devices.platform.empty()) return std::nullopt;
             return ConfigValue(p.devices.platform);
         },
         "# platform: none; island r takes platform r mod the platform count"});
    rows.push_back({"--device-type", ConfigKind::text, "OpenCL device type: " + deviceTypeNames(),
                    "TYPE", std::string(deviceTypeName(d.devices.type)),
                    "`default`, `cpu`, `gpu`, `accelerator`, `all`",
                    "`default` (`all` with `--device-per-local-rank`)",
                    [](CLI::App& app, const char* n, ParsedOptions& o) {
                        return app.add_option(n, o.deviceType)
                            ->transform(oneOf(n, deviceTypeNames(), parseDeviceType));
                    },
                    [](const P& p) -> Value {
                        if (!onDevice(p)) return std::nullopt;
                        return ConfigValue(std::string(deviceTypeName(p.devices.type)));
                    },
                    nullptr});
    rows.push_back(
        {"--device-per-local-rank", ConfigKind::flag,
         "Island i of a node takes device i mod the node's device count", nullptr, "",
         "island i of a node (in rank order, islands only) takes device i mod the platform's "
         "devices of the type (see [Devices](devices.md#choosing-a-device))",
         "off: the platform's first device",
         [](CLI::App& app, const char* n, ParsedOptions& o) {
             // A flag takes no value, hence the null type name above. A device run reports it as
             // false too, so a written config file states the choice either way.
             return app.add_flag(n, o.parameters.devices.perLocalRank);
         },
         [](const P& p) -> Value {
             if (!onDevice(p)) return std::nullopt;
             return ConfigValue(p.devices.perLocalRank);
         },
         nullptr});
    rows.push_back(
        {"--verbose", ConfigKind::flag, "Notes on standard error (seeds, devices, ...)", nullptr,
         "",
         "notes on standard error (the job's seed, when drawn for want of `--seed`; each "
         "island's platform and device)",
         "off",
         [](CLI::App& app, const char* n, ParsedOptions& o) {
             return app.add_flag(n, o.parameters.verbose);
         },
         [](const P& p) -> Value { return ConfigValue(p.verbose); }, nullptr});
    rows.push_back(textRow(
        "--results", "Write the run's results as JSON to this file when the job ends", "FILE",
        [](auto& p) -> auto& { return p.records.resultsFile; },
        [](const P& p) { return !p.records.resultsFile.empty(); },
        "write the run's results as JSON when the job ends (see [Results, history and "
        "progress](records.md#results-history-and-progress))",
        "none"));
    rows.push_back(textRow(
        "--history", "Write every island's best and mean per generation as CSV to this file",
        "FILE", [](auto& p) -> auto& { return p.records.historyFile; },
        [](const P& p) { return !p.records.historyFile.empty(); },
        "write every island's best and mean fitness per generation as CSV while the job runs",
        "none"));
    rows.push_back(integerRow(
        "--history-every", "Record every K-th generation (and each island's last) in the history",
        "K", 1, uintMax, [](auto& p) -> auto& { return p.records.historyEvery; },
        text(d.records.historyEvery),
        "record every K-th generation in the history (and each island's last), 1 to " +
            text(uintMax)));
    // Its value may be left out: --progress alone means auto.
    rows.push_back(
        {"--progress", ConfigKind::text,
         "Progress line on standard error once a second: auto (no value: when a terminal), "
         "always, never",
         "WHEN", "",
         "a progress line on standard error at most once a second: `auto` (the same as "
         "`--progress` alone) when the server's standard error is a terminal, `always`, `never`",
         "off",
         [](CLI::App& app, const char* n, ParsedOptions& o) {
             // expected(0, 1) lets the option stand without a value. findProgress takes an empty
             // text as auto, so the dereference holds in that case too; any other text has passed
             // oneOf by then.
             return app
                 .add_option_function<std::string>(n,
                                                   [&o](const std::string& t) {
                                                       o.parameters.records.progress =
                                                           *findProgress(t);
                                                   })
                 ->expected(0, 1)
                 ->transform(oneOf(std::string(n), "auto (the same as no value), always or never",
                                   findProgress));
         },
         [](const P& p) -> Value { return ConfigValue(progressName(p.records.progress)); },
         nullptr});
    rows.push_back(textRow(
        "--checkpoint",
        "Write the whole job's state to this file every --checkpoint-every seconds and at a "
        "graceful stop",
        "FILE", [](auto& p) -> auto& { return p.checkpoints.file; },
        [](const P& p) { return !p.checkpoints.file.empty(); },
        "write the whole job's state to this file, replaced whole, every `--checkpoint-every` "
        "seconds and at a graceful stop, with the results file (see "
        "[Checkpoints](checkpoints.md))",
        "none"));
    // integerRow makes a row that always has a value, so its value function is replaced, which has
    // to happen before the row is moved into the table.
    OptionRow checkpointEvery = integerRow(
        "--checkpoint-every", "Seconds between two checkpoints (with --checkpoint)", "SECONDS", 1,
        uintMax, [](auto& p) -> auto& { return p.checkpoints.everySeconds; },
        text(d.checkpoints.everySeconds),
        "1 to " + text(uintMax) + ": seconds between two checkpoints, on the server's clock");
    // A period without checkpoints to time is no part of the run.
    checkpointEvery.value = [](const P& p) -> Value {
        if (p.checkpoints.file.empty()) return std::nullopt;
        return integerValue(p.checkpoints.everySeconds);
    };
    rows.push_back(std::move(checkpointEvery));
    rows.push_back(textRow(
        "--resume", "Continue the job that wrote this checkpoint file", "FILE",
        [](auto& p) -> auto& { return p.checkpoints.resumeFile; },
        [](const P& p) { return !p.checkpoints.resumeFile.empty(); },
        "continue the job that wrote this checkpoint: the same options (but these three) and "
        "islands; its results and history cover the whole run (see "
        "[Checkpoints](checkpoints.md#resuming))",
        "none"));
    // Marks the options that only the device engine uses, once all the rows exist. The mark goes
    // by name: a device option missing from this list would be left out of the notes on the host
    // and automatic engines, and formatConfigFile would not skip its row for them.
    for (OptionRow& row : rows) {
        for (const char* name : {"--device-sequence", "--kernels", "--platform", "--device-type",
                                 "--device-per-local-rank"}) {
            // row.name is a plain character pointer, so one side becomes a std::string to compare
            // the characters and not the addresses.
            if (std::string(row.name) == name) row.deviceOnly = true;
        }
    }
    return rows;
}

}  // namespace

// A value's character as a message shows it: a control character (a NUL
// would end the message where it stands) or the invisible byte-order mark
// as an escape.
std::string shownCharacters(const std::string& value) {
    static const std::string byteOrderMark = "\xef\xbb\xbf";
    std::string shown;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Taken as unsigned because plain char may be signed: the bytes of a UTF-8 character
        // outside ASCII, 0x80 and up, would then be negative and fall under the test for control
        // characters below.
        const auto c = static_cast<unsigned char>(value[i]);
        // The mark is three bytes long and is compared as a whole at position i; near the end of
        // the value compare sees fewer bytes and finds no match. The index then moves on by two,
        // and the loop's own step completes the three.
        if (value.compare(i, byteOrderMark.size(), byteOrderMark) == 0) {
            shown += "\\ufeff";
            i += byteOrderMark.size() - 1;
        } else if (c == '\n') {
            // A line feed is a control character as well, so it is tested first to get its short,
            // familiar escape instead of the hexadecimal one.
            shown += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string quoted(const std::string& name, const std::string& value) {
    // The value is cut before it is escaped, so the limit counts its own bytes and the shown text
    // may be longer. A value of 250 bytes shows the first 100 and then its full length; one of
    // exactly 100 is shown whole.
    std::string shown = shownCharacters(value.substr(0, shownValueLength));
    if (value.size() > shownValueLength) {
        shown += "... (" + std::to_string(value.size()) + " characters)";
    }
    return name + " '" + shown + "'";
}

std::string exactFloat(float value) {
    char text[32];
    // Nine significant digits are enough for any finite float to read back as itself, and such a
    // text with sign, point and exponent is well within 32 bytes.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string exactDouble(double value) {
    char text[40];
    // Seventeen significant digits do the same for a double, at the price of length: 2.6 becomes
    // 2.6000000000000001, where shortestDouble would give 2.6.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

const std::vector<OptionRow>& optionRows() {
    // A local static is built on the first call, once even when threads race for it, and lives
    // until the program ends. It is constant afterwards, so the pointers that findOptionRow hands
    // out stay valid.
    static const std::vector<OptionRow> rows = makeOptionRows();
    return rows;
}

std::string configKey(const OptionRow& row) {
    // Drops the two leading dashes that the rows' names begin with: --gene-bits becomes gene-bits.
    // A name without them would lose its first two letters.
    return std::string(row.name).substr(2);
}

const OptionRow* findOptionRow(const std::string& key) {
    // A linear search that compares whole keys, so seed finds its row while --seed and see do not.
    // An unknown key gives a null pointer, which the caller has to test for.
    for (const OptionRow& row : optionRows()) {
        if (configKey(row) == key) return &row;
    }
    return nullptr;
}
