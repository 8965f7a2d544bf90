#include "archipel/island/kernel_options.h"

#include "archipel/ga/gene.h"

namespace {

void addOption(std::string& options, const std::string& option) {
    if (!options.empty()) options += ' ';
    options += option;
}

}  // namespace

std::string kernelBuildOptions(const GaParameters& params) {
    std::string options;
    if (params.geneBits != defaultGeneBits) {
        addOption(options, "-DMAX_GENE=" + std::to_string(maxGeneOf(params.geneBits)) + "u");
    }
    const OperatorChoice& operators = params.operators;
    if (operators.geneCode != GeneCode::binary) {
        addOption(options,
                  "-DGENE_CODE=" + std::to_string(static_cast<unsigned>(operators.geneCode)) + "u");
    }
    if (operators.crossover != CrossoverKind::mask) {
        addOption(options, "-DCROSSOVER=" +
                               std::to_string(static_cast<unsigned>(operators.crossover)) + "u");
    }
    if (drawsMutationWords(operators)) {
        addOption(options, "-DMUTATION_WORDS=1u");
        if (operators.pattern != MutationPattern::hashed) addOption(options, "-DHASHED_PATTERN=0u");
    }
    return options;
}
