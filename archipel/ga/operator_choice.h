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

enum class MigrantRequests;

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

// When a preset's islands ask for migrants: robust islands keep improving
// in small steps, rarely stagnate, and would hear of better rows too late.
MigrantRequests presetMigrantRequests(OperatorPreset preset);

// Whether the breeders draw each mutating gene's mutation on the host and
// hand it over as a mutation word (operators.h): for every mutation but the
// hashed reset at the default odds.
bool drawsMutationWords(const OperatorChoice& operators);

// The names options and config files spell, for each of the choices above
// (GeneCode, MutationPattern, MutationKind, CrossoverKind, OperatorPreset,
// MigrantRequests):
// a value's name, the value of a name (nullopt for none), and every name in
// --help's order, the default first, joined by separator.
template <typename Choice>
const char* choiceName(Choice value);
template <typename Choice>
std::optional<Choice> findChoice(const std::string& name);
template <typename Choice>
std::string choiceNames(const char* separator);
