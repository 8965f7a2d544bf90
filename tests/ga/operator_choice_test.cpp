// The operators beside the standard GA's: their definitions in
// archipel/kernels/operators.h (which the kernels compile too), the presets,
// and the draws of mutation words.
#include "archipel/ga/operator_choice.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/gene_draws.h"
#include "archipel/ga/mutation_draws.h"

namespace {

// The Gray code of a grid point, the code gridPointOf inverts.
Gene grayCodeOf(Gene point) {
    return point ^ (point >> 1);
}

TEST(GeneCodes, GrayDecodingInvertsTheGrayCodeAndNeighboursDifferInOneBit) {
    for (std::uint32_t bits = 1; bits <= maxGeneBits; ++bits) {
        const Gene maxGene = maxGeneOf(bits);
        for (Gene point = 0; point <= maxGene; ++point) {
            ASSERT_EQ(gridPointOf(grayCodeOf(point), GENE_CODE_GRAY), point) << bits << " bits";
            ASSERT_LE(gridPointOf(point, GENE_CODE_GRAY), maxGene);
            ASSERT_EQ(gridPointOf(point, GENE_CODE_BINARY), point);
            if (point < maxGene) {
                ASSERT_EQ(std::popcount(grayCodeOf(point) ^ grayCodeOf(point + 1)), 1);
            }
        }
    }
}

TEST(GeneCodes, DecodingTakesTheGenesGridPoint) {
    const Gene genes[] = {0, 1, 2, 3, 0x200, 0x3ff};
    float binary[6], gray[6];
    decodeGenes(genes, binary, 6, -5.12f, 5.12f, 1023.0f, GeneCode::binary);
    decodeGenes(genes, gray, 6, -5.12f, 5.12f, 1023.0f, GeneCode::gray);
    for (int k = 0; k < 6; ++k) {
        float expected = 0.0f;
        const Gene point = gridPointOf(genes[k], GENE_CODE_GRAY);
        decodeGenes(&point, &expected, 1, -5.12f, 5.12f, 1023.0f, GeneCode::binary);
        EXPECT_EQ(gray[k], expected) << "gene " << genes[k];
    }
    // 0x200 is the Gray code of 0x3ff, the grid's last point.
    EXPECT_EQ(gray[4], binary[5]);
}

TEST(Crossover, UniformTakesEachGeneWhollyFromOneParentByTheMasksLowBit) {
    struct Case {
        Gene first, second;
        std::uint32_t mask;
        Gene child;
    };
    const Case cases[] = {{0x0f0, 0x30c, 0x7ffe, 0x0f0},
                          {0x0f0, 0x30c, 0x0001, 0x30c},
                          {0x3ff, 0x000, 0x4001, 0x000}};
    for (const Case& c : cases) {
        EXPECT_EQ(crossGenesBy(c.first, c.second, c.mask, CROSSOVER_UNIFORM), c.child);
        EXPECT_EQ(crossGenesBy(c.first, c.second, c.mask, CROSSOVER_MASK),
                  crossGenes(c.first, c.second, c.mask));
    }
}

TEST(MutationWords, LeaveTakeTheirXorOrAskForTheHashedPattern) {
    const Gene maxGene = maxGeneOf(16);
    EXPECT_EQ(mutateGeneByWord(0x1234, 0, 5, maxGene, 1), 0x1234u);
    EXPECT_EQ(mutateGeneByWord(0x1234, 0x0100, 5, maxGene, 1), 0x1334u);
    EXPECT_EQ(mutateGeneByWord(0x1234, HASHED_MUTATION, 5, maxGene, 1),
              mutateGene(0x1234, MUTATION_TRIGGER, 5, maxGene));
    // With drawn patterns 0xffff is a pattern like any other.
    EXPECT_EQ(mutateGeneByWord(0x1234, HASHED_MUTATION, 5, maxGene, 0), 0x1234u ^ 0xffffu);
    EXPECT_EQ(mutateGeneByWord(0x71234, 0x0001, 5, maxGene, 0), 0x1235u);
}

TEST(Presets, DefaultIsTheStandardGaAndRobustDrawsMutationWords) {
    const OperatorChoice standard = presetOperators(OperatorPreset::standard);
    EXPECT_EQ(standard.geneCode, GeneCode::binary);
    EXPECT_EQ(standard.crossover, CrossoverKind::mask);
    EXPECT_FALSE(drawsMutationWords(standard));
    const OperatorChoice robust = presetOperators(OperatorPreset::robust);
    EXPECT_EQ(robust.geneCode, GeneCode::gray);
    EXPECT_TRUE(drawsMutationWords(robust));
    EXPECT_EQ(findChoice<OperatorPreset>("default"), OperatorPreset::standard);
    EXPECT_EQ(findChoice<OperatorPreset>("robust"), OperatorPreset::robust);
    EXPECT_FALSE(findChoice<OperatorPreset>("Robust"));
    EXPECT_EQ(choiceNames<MutationKind>("|"), "reset|flip|mixed");
}

struct Draws {
    std::vector<std::uint32_t> masks, words;
    Rand15State after;
};

Draws drawWords(const GaParameters& params, std::uint64_t seed) {
    Draws d;
    const std::size_t genes = std::size_t{params.populationSize} * params.dimension;
    d.masks.resize(genes);
    d.words.resize(genes);
    Rand15State generator;
    seedRand15(generator, seed);
    drawMutationWords(generator, d.masks, d.words, params);
    d.after = generator;
    return d;
}

GaParameters paramsOf(std::uint32_t geneBits, OperatorChoice operators) {
    GaParameters params = makeGaParameters();
    params.geneBits = geneBits;
    params.max_int_value = deriveMaxIntValue(geneBits);
    params.operators = operators;
    return params;
}

// The masks are the default's draws, and a gene mutates exactly where the
// default's mutation value is the trigger; a hashed reset draws nothing
// more, so the generator ends where the default's draws leave it.
TEST(MutationDraws, StartWithTheDefaultsDrawsAndMutateWhereTheTriggerFalls) {
    for (const std::uint32_t bits : {10u, 16u}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        OperatorChoice hashedFlips;
        hashedFlips.mutation = MutationKind::mixed;
        const GaParameters params = paramsOf(bits, hashedFlips);
        const Draws d = drawWords(params, 42);
        std::vector<std::uint32_t> masks(d.masks.size()), values(d.masks.size());
        Rand15State generator;
        seedRand15(generator, 42);
        drawGenerationValues(generator, masks, values, params);
        EXPECT_EQ(d.masks, masks);
        std::size_t hashed = 0, flips = 0;
        for (std::size_t k = 0; k < values.size(); ++k) {
            ASSERT_EQ(d.words[k] != 0, values[k] == MUTATION_TRIGGER) << "gene " << k;
            if (d.words[k] == HASHED_MUTATION) ++hashed;
            if (d.words[k] != 0 && d.words[k] != HASHED_MUTATION) {
                ASSERT_EQ(std::popcount(d.words[k]), 1);
                ASSERT_LE(d.words[k], maxGeneOf(bits));
                ++flips;
            }
        }
        // Equal odds of a reset and a flip: 5120 genes, about 244 mutations.
        EXPECT_GT(hashed, 80u);
        EXPECT_GT(flips, 80u);
    }
}

void expectSameGenerator(const Rand15State& a, const Rand15State& b) {
    EXPECT_EQ(a.counter, b.counter);
    EXPECT_EQ(a.output, b.output);
    EXPECT_EQ(a.remaining, b.remaining);
}

// At a set rate about that share of the genes mutates; hashed resets draw
// nothing beyond the default's draws, so the generator ends where those
// leave it.
TEST(MutationDraws, ASetRateMutatesThatShareAndHashedResetsDrawNothingMore) {
    struct Case {
        double rate;
        std::size_t least, most;  // of 5120 genes
    };
    const Case cases[] = {{0.0, 0, 0}, {0.25, 1180, 1380}, {1.0, 5120, 5120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate);
        OperatorChoice operators;
        operators.mutationRate = c.rate;
        const GaParameters params = paramsOf(10, operators);
        const Draws d = drawWords(params, 7);
        std::size_t mutated = 0;
        for (const std::uint32_t word : d.words) {
            ASSERT_TRUE(word == 0 || word == HASHED_MUTATION);
            mutated += word != 0 ? 1 : 0;
        }
        EXPECT_GE(mutated, c.least);
        EXPECT_LE(mutated, c.most);
        std::vector<std::uint32_t> masks(d.masks.size()), values(d.masks.size());
        Rand15State generator;
        seedRand15(generator, 7);
        drawGenerationValues(generator, masks, values, params);
        expectSameGenerator(d.after, generator);
    }
}

// Drawn patterns cover the gene's width (two draws above 15 bits) and are
// never zero, so a reset always changes the gene.
TEST(MutationDraws, DrawnPatternsLieInOneToTheLargestGeneAndCoverIt) {
    for (const std::uint32_t bits : {2u, 10u, 16u}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        OperatorChoice operators;
        operators.pattern = MutationPattern::random;
        operators.mutationRate = 0.5;
        const Draws d = drawWords(paramsOf(bits, operators), 11);
        std::set<std::uint32_t> patterns;
        for (const std::uint32_t word : d.words) {
            if (word == 0) continue;
            ASSERT_LE(word, maxGeneOf(bits));
            patterns.insert(word);
        }
        // 2560 mutations: every pattern of 2 bits, most of 10 bits' 1023.
        const std::size_t least = bits == 2 ? 3u : 900u;
        EXPECT_GE(patterns.size(), least);
        EXPECT_GE(*patterns.rbegin(), maxGeneOf(bits) - maxGeneOf(bits) / 8);
    }
}

}  // namespace
