#include "archipel/ga/operator_choice.h"

#include <array>
#include <utility>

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
constexpr NameTable<OperatorPreset, 2> operatorPresets{
    {{OperatorPreset::standard, "default"}, {OperatorPreset::robust, "robust"}}};

template <typename Value, std::size_t N>
const char* nameIn(const NameTable<Value, N>& table, Value value) {
    for (const auto& [entry, name] : table) {
        if (entry == value) return name;
    }
    return table[0].second;
}

template <typename Value, std::size_t N>
std::optional<Value> findIn(const NameTable<Value, N>& table, const std::string& name) {
    for (const auto& [entry, entryName] : table) {
        if (name == entryName) return entry;
    }
    return std::nullopt;
}

template <typename Value, std::size_t N>
std::string namesIn(const NameTable<Value, N>& table, const char* separator) {
    std::string names;
    for (const auto& entry : table) {
        if (!names.empty()) names += separator;
        names += entry.second;
    }
    return names;
}

}  // namespace

OperatorChoice presetOperators(OperatorPreset preset) {
    OperatorChoice operators;
    if (preset == OperatorPreset::robust) {
        operators.geneCode = GeneCode::gray;
        operators.pattern = MutationPattern::random;
        operators.mutation = MutationKind::mixed;
    }
    return operators;
}

bool drawsMutationWords(const OperatorChoice& operators) {
    return operators.pattern != MutationPattern::hashed ||
           operators.mutation != MutationKind::reset || operators.mutationRate.has_value();
}

const char* geneCodeName(GeneCode code) {
    return nameIn(geneCodes, code);
}
std::optional<GeneCode> findGeneCode(const std::string& name) {
    return findIn(geneCodes, name);
}
std::string geneCodeNames(const char* separator) {
    return namesIn(geneCodes, separator);
}

const char* mutationPatternName(MutationPattern pattern) {
    return nameIn(mutationPatterns, pattern);
}
std::optional<MutationPattern> findMutationPattern(const std::string& name) {
    return findIn(mutationPatterns, name);
}
std::string mutationPatternNames(const char* separator) {
    return namesIn(mutationPatterns, separator);
}

const char* mutationKindName(MutationKind kind) {
    return nameIn(mutationKinds, kind);
}
std::optional<MutationKind> findMutationKind(const std::string& name) {
    return findIn(mutationKinds, name);
}
std::string mutationKindNames(const char* separator) {
    return namesIn(mutationKinds, separator);
}

const char* crossoverKindName(CrossoverKind kind) {
    return nameIn(crossoverKinds, kind);
}
std::optional<CrossoverKind> findCrossoverKind(const std::string& name) {
    return findIn(crossoverKinds, name);
}
std::string crossoverKindNames(const char* separator) {
    return namesIn(crossoverKinds, separator);
}

const char* operatorPresetName(OperatorPreset preset) {
    return nameIn(operatorPresets, preset);
}
std::optional<OperatorPreset> findOperatorPreset(const std::string& name) {
    return findIn(operatorPresets, name);
}
std::string operatorPresetNames(const char* separator) {
    return namesIn(operatorPresets, separator);
}
