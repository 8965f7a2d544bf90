/*
 * Ties each operator enum to the names that options spell and turns a preset into concrete
 * settings. One constant table per enum is the only source of its names: tableOf picks the table
 * by type at compile time, and the three lookup templates scan it for a name, a value or the
 * joined list. Nothing here changes at run time, so calls may come in any order.
 */
#include "archipel/ga/operator_choice.h"

#include <array>
#include <type_traits>
#include <utility>

#include "archipel/ga/ga_parameters.h"

namespace {

// Each choice's values with the names options spell, in the order --help
// lists them, the default first.
template <typename Value, std::size_t N>
using NameTable = std::array<std::pair<Value, const char*>, N>;

constexpr NameTable<GeneCode, 2> geneCodes{
    {{GeneCode::binary, "binary"}, {GeneCode::gray, "gray"}}};
constexpr NameTable<MutationPattern, 2> mutationPatterns{
    {{MutationPattern::hashed, "hashed"}, {MutationPattern::random, "random"}}};
constexpr NameTable<MutationKind, 3> mutationKinds{
    {{MutationKind::reset, "reset"}, {MutationKind::flip, "flip"}, {MutationKind::mixed, "mixed"}}};
constexpr NameTable<CrossoverKind, 2> crossoverKinds{
    {{CrossoverKind::mask, "mask"}, {CrossoverKind::uniform, "uniform"}}};
// The standard preset is spelled "default", so looking up "standard" finds nothing.
constexpr NameTable<OperatorPreset, 2> operatorPresets{
    {{OperatorPreset::standard, "default"}, {OperatorPreset::robust, "robust"}}};
constexpr NameTable<MigrantRequests, 2> migrantRequests{
    {{MigrantRequests::onStagnation, "stagnation"},
     {MigrantRequests::withEmigration, "emigration"}}};

// The tables differ in type, so the branches must be if constexpr: just one return survives per
// Choice, and the return type can be deduced. A type without a branch fails to compile.
template <typename Choice>
constexpr const auto& tableOf() {
    if constexpr (std::is_same_v<Choice, GeneCode>) return geneCodes;
    if constexpr (std::is_same_v<Choice, MutationPattern>) return mutationPatterns;
    if constexpr (std::is_same_v<Choice, MutationKind>) return mutationKinds;
    if constexpr (std::is_same_v<Choice, CrossoverKind>) return crossoverKinds;
    if constexpr (std::is_same_v<Choice, OperatorPreset>) return operatorPresets;
    if constexpr (std::is_same_v<Choice, MigrantRequests>) return migrantRequests;
}

}  // namespace

OperatorChoice presetOperators(OperatorPreset preset) {
    OperatorChoice operators;
    // Crossover and mutationRate keep their defaults under robust too, so its mutation odds stay
    // one in dimension + 1.
    if (preset == OperatorPreset::robust) {
        operators.geneCode = GeneCode::gray;
        operators.pattern = MutationPattern::random;
        operators.mutation = MutationKind::mixed;
    }
    return operators;
}

MigrantRequests presetMigrantRequests(OperatorPreset preset) {
    return preset == OperatorPreset::robust ? MigrantRequests::withEmigration
                                            : MigrantRequests::onStagnation;
}

// A set rate counts by its presence, so even a rate of 0 returns true.
bool drawsMutationWords(const OperatorChoice& operators) {
    return operators.pattern != MutationPattern::hashed ||
           operators.mutation != MutationKind::reset || operators.mutationRate.has_value();
}

template <typename Choice>
const char* choiceName(Choice value) {
    for (const auto& [entry, name] : tableOf<Choice>()) {
        if (entry == value) return name;
    }
    // A value outside the table, such as one cast from an integer, gets the default's name, never
    // null.
    return tableOf<Choice>()[0].second;
}

template <typename Choice>
std::optional<Choice> findChoice(const std::string& name) {
    for (const auto& [entry, entryName] : tableOf<Choice>()) {
        // Compares whole strings with case: "Gray" or an empty name gives nullopt.
        if (name == entryName) return entry;
    }
    return std::nullopt;
}

template <typename Choice>
std::string choiceNames(const char* separator) {
    std::string names;
    for (const auto& entry : tableOf<Choice>()) {
        // No entry's name is empty, so names is empty only before the first: ", " gives "mask,
        // uniform".
        if (!names.empty()) names += separator;
        names += entry.second;
    }
    return names;
}

// The template bodies are visible only here, so a new choice needs a line below as well as its
// table and tableOf branch, or its callers elsewhere fail to link.
#define ARCHIPEL_CHOICE(Choice)                                            \
    template const char* choiceName<Choice>(Choice);                       \
    template std::optional<Choice> findChoice<Choice>(const std::string&); \
    template std::string choiceNames<Choice>(const char*);
ARCHIPEL_CHOICE(GeneCode)
ARCHIPEL_CHOICE(MutationPattern)
ARCHIPEL_CHOICE(MutationKind)
ARCHIPEL_CHOICE(CrossoverKind)
ARCHIPEL_CHOICE(OperatorPreset)
ARCHIPEL_CHOICE(MigrantRequests)
#undef ARCHIPEL_CHOICE
