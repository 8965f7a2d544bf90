// How a run crosses, mutates and codes its genes: the operators every
// breeder applies through archipel/kernels/operators.h, and the presets that
// choose them together. The defaults are the standard GA's operators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archipel/kernels/operators.h"

// How a gene's word gives the grid point it decodes from: binary (the word
// is the point) or Gray (the word is the point's Gray code, so that
// neighbouring points differ in one bit).
enum class GeneCode : std::uint32_t { binary = GENE_CODE_BINARY, gray = GENE_CODE_GRAY };

// The pattern a reset XORs a gene with: hashed from the gene's index and
// value (mutationPattern), or drawn from the island's generator.
enum class MutationPattern { hashed, random };

// What a mutation does to a gene: a reset (the pattern's XOR), a flip of
// one random bit, or either with equal odds.
enum class MutationKind { reset, flip, mixed };

// The crossover of the two parents: under the gene's random mask where they
// differ (crossGenes), or each gene wholly from one of them.
enum class CrossoverKind : std::uint32_t { mask = CROSSOVER_MASK, uniform = CROSSOVER_UNIFORM };

// The operators' combinations a run can name at once.
enum class OperatorPreset { standard, robust };

struct OperatorChoice {
    GeneCode geneCode = GeneCode::binary;
    MutationPattern pattern = MutationPattern::hashed;
    MutationKind mutation = MutationKind::reset;
    // The odds that a gene mutates; absent: one in mutationValueCount
    // (dimension + 1), by the mutation value's remainder.
    std::optional<double> mutationRate;
    CrossoverKind crossover = CrossoverKind::mask;
};

// The operators of a preset: standard's are the defaults.
OperatorChoice presetOperators(OperatorPreset preset);

// Whether the breeders draw each mutating gene's mutation on the host and
// hand it over as a mutation word (operators.h): for every mutation but the
// hashed reset at the default odds.
bool drawsMutationWords(const OperatorChoice& operators);

// The names options and config files spell, each list joined by separator.
const char* geneCodeName(GeneCode code);
std::optional<GeneCode> findGeneCode(const std::string& name);
std::string geneCodeNames(const char* separator);

const char* mutationPatternName(MutationPattern pattern);
std::optional<MutationPattern> findMutationPattern(const std::string& name);
std::string mutationPatternNames(const char* separator);

const char* mutationKindName(MutationKind kind);
std::optional<MutationKind> findMutationKind(const std::string& name);
std::string mutationKindNames(const char* separator);

const char* crossoverKindName(CrossoverKind kind);
std::optional<CrossoverKind> findCrossoverKind(const std::string& name);
std::string crossoverKindNames(const char* separator);

const char* operatorPresetName(OperatorPreset preset);
std::optional<OperatorPreset> findOperatorPreset(const std::string& name);
std::string operatorPresetNames(const char* separator);
