/*
 * Checks the benchmark fitness functions at two levels. problemFitness is held against a long
 * double reference, with an error bound worked out per problem, and against the known optimum. The
 * table-backed evaluators are then compared bit for bit with problemFitness, so the reference
 * vouches for them only through that direct function. Test populations are gene and value arrays
 * in step with each other: genes are decoded first, and single values are overwritten afterwards,
 * because a later decode would wipe them out. Seeds are fixed, so a failing row or point comes
 * back on the next run.
 */
#include "archipel/ga/problem.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr long double pi = std::numbers::pi_v<long double>;

// The textbook formula in long double, and the size of the numbers its sum
// passes through, which bounds the error of a float running sum.
struct Reference {
    long double value = 0;
    // Parts that cancel in value are added by absolute size here. With 20 variables all 0,
    // Rastrigin's value is 0 but its magnitude is 10 * 20 + 20 * 10 = 400.
    long double magnitude = 0;
};

// One pass gathers the sums and the product, and the second switch combines them with the terms
// that depend on n. Ackley divides by n, so values must not be empty.
Reference referenceOf(ProblemId id, const std::vector<float>& values) {
    const long double n = static_cast<long double>(values.size());
    long double squares = 0, absSum = 0, cosines = 0, product = 1, sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Widening a float is exact, so the reference is computed for the very point the tested
        // function gets.
        const long double x = values[i];
        squares += x * x;
        switch (id) {
            case ProblemId::rastrigin:
                // rastriginFitness's own constant for 2 pi.
                sum += x * x - 10 * std::cos(6.2831853L * x);
                absSum += x * x + 10;
                break;
            case ProblemId::rosenbrock:
                // The last variable has no neighbour. In dimension 1 the sum therefore stays 0,
                // its magnitude too, and the tolerance becomes 0: the float result must then be
                // exactly 0.
                if (i + 1 < values.size()) {
                    const long double y = values[i + 1];
                    sum += 100 * (y - x * x) * (y - x * x) + (1 - x) * (1 - x);
                }
                break;
            case ProblemId::ackley:
                cosines += std::cos(2 * pi * x);
                break;
            case ProblemId::griewank:
                // The formula counts variables from 1, so i = 0 divides by sqrt(1). The cast comes
                // before the addition to keep the root in long double.
                product *= std::cos(x / std::sqrt((long double)i + 1));
                break;
            case ProblemId::schwefel:
                // The sine is at most 1 in size, so |x| bounds what each term can add to the
                // running sum.
                sum -= x * std::sin(std::sqrt(std::fabs(x)));
                absSum += std::fabs(x);
                break;
            case ProblemId::sphere:
                break;
        }
    }
    switch (id) {
        case ProblemId::rastrigin:
            return {10 * n + sum, 10 * n + absSum};
        case ProblemId::sphere:
            return {squares, squares};
        // Each term is a sum of squares, so no partial sum exceeds the final one and the value
        // serves as its own magnitude.
        case ProblemId::rosenbrock:
            return {sum, sum};
        // The four terms are at most 20, e, 20 and e in size, about 45.4 together, so 50 bounds
        // every partial sum in any dimension.
        case ProblemId::ackley:
            return {-20 * std::exp(-0.2L * std::sqrt(squares / n)) - std::exp(cosines / n) + 20 +
                        std::numbers::e_v<long double>,
                    50};
        // The product of cosines lies between -1 and 1, hence the 2 in the magnitude.
        case ProblemId::griewank:
            return {1 + squares / 4000 - product, 2 + squares / 4000};
        case ProblemId::schwefel:
            return {418.9829L * n + sum, 418.9829L * n + absSum};
    }
    return {};
}

// A float running sum of n terms errs by at most n half-ulps of the largest
// partial sum. Ackley's and Griewank's values are rounded to float once, from
// double sums that err by far less.
double toleranceOf(ProblemId id, const Reference& reference, std::size_t count) {
    const double magnitude = static_cast<double>(reference.magnitude);
    const double floatEpsilon = std::numeric_limits<float>::epsilon();
    if (id == ProblemId::ackley || id == ProblemId::griewank) {
        const double doubleEpsilon = std::numeric_limits<double>::epsilon();
        // The float part scales with the value and vanishes at an optimum of 0. The double part
        // then keeps the bound above zero: for Ackley in dimension 20 it is 22 * 2.2e-16 * 50,
        // about 2.4e-13.
        return floatEpsilon * std::fabs(static_cast<double>(reference.value)) +
               static_cast<double>(count + 2) * doubleEpsilon * magnitude;
    }
    return static_cast<double>(count + 2) * floatEpsilon * magnitude;
}

// Comparing bit patterns tells -0 from 0 and lets a NaN equal a NaN of the same pattern; == on
// floats does neither.
std::uint32_t bitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

class ProblemTest : public testing::TestWithParam<Problem> {};

// In dimension 1 the first and last variable are the same and Rosenbrock has no pair; 2 is the
// smallest dimension with one.
const std::uint32_t dimensions[] = {1, 2, 20, 100};

// The order is relied on by the callers: index 0 is the optimum, 1 and 2 are the corners of the
// domain, and 3 to 22 are random. The dimension is the seed, so the tests see the same points.
std::vector<std::vector<float>> pointsOf(const Problem& problem, std::uint32_t dimension) {
    std::mt19937 random(dimension);
    std::uniform_real_distribution<float> inDomain(problem.min, problem.max);
    std::vector<std::vector<float>> points = {
        std::vector<float>(dimension, problem.optimumPoint),
        std::vector<float>(dimension, problem.min),
        std::vector<float>(dimension, problem.max),
    };
    for (int k = 0; k < 20; ++k) {
        std::vector<float> point(dimension);
        for (float& x : point) x = inDomain(random);
        points.push_back(point);
    }
    return points;
}

TEST_P(ProblemTest, MatchesTheTextbookFormula) {
    const Problem& problem = GetParam();
    for (std::uint32_t dimension : dimensions) {
        const auto points = pointsOf(problem, dimension);
        for (std::size_t p = 0; p < points.size(); ++p) {
            SCOPED_TRACE(testing::Message() << "dimension " << dimension << ", point " << p
                                            << " (0: optimum, 1: min, 2: max, then random)");
            const Reference reference = referenceOf(problem.id, points[p]);
            EXPECT_NEAR(problemFitness(problem, points[p].data(), dimension),
                        static_cast<double>(reference.value),
                        toleranceOf(problem.id, reference, dimension));
        }
    }
}

TEST_P(ProblemTest, OptimumIsTheKnownValueAndNoPointIsBelowIt) {
    const Problem& problem = GetParam();
    EXPECT_GE(problem.optimumPoint, problem.min);
    EXPECT_LE(problem.optimumPoint, problem.max);
    for (std::uint32_t dimension : dimensions) {
        SCOPED_TRACE(testing::Message() << "dimension " << dimension);
        const auto points = pointsOf(problem, dimension);
        const float optimum = problemFitness(problem, points[0].data(), dimension);
        if (problem.id == ProblemId::schwefel) {
            // 418.9829 lies 1.27e-5 above the true minimum of each term, and
            // the float sum of n terms near 419 n rounds on the way.
            const Reference reference = referenceOf(problem.id, points[0]);
            // In dimension 100 the rounding bound is about 1.02 and the offset of the constant
            // only 0.0013, so rounding dominates.
            EXPECT_NEAR(optimum, problem.optimumValue,
                        toleranceOf(problem.id, reference, dimension) + 1.3e-5 * dimension);
        } else {
            // The other problems get no tolerance: the optimum point must give optimumValue
            // exactly.
            EXPECT_EQ(optimum, problem.optimumValue);
        }
        for (std::size_t p = 1; p < points.size(); ++p) {
            // Ties are allowed, and needed: in dimension 1 Rosenbrock is 0 at every point.
            EXPECT_LE(optimum, problemFitness(problem, points[p].data(), dimension))
                << "point " << p;
        }
    }
}

TEST_P(ProblemTest, NaNInGivesNaNOut) {
    const Problem& problem = GetParam();
    for (std::uint32_t dimension : dimensions) {
        // The two ends matter for Rosenbrock, where the last variable enters only as the neighbour
        // of the one before it. In dimension 1 both positions are 0 and the case runs twice.
        for (std::uint32_t position : {0u, dimension - 1}) {
            SCOPED_TRACE(testing::Message()
                         << "dimension " << dimension << ", NaN at " << position);
            std::vector<float> values(dimension, problem.optimumPoint);
            values[position] = nan;
            EXPECT_TRUE(std::isnan(problemFitness(problem, values.data(), dimension)));
        }
    }
}

// A population of random grid genes decoded on the problem's domain, with
// rows that the grid tables must not take: a value one ulp off its grid
// point, a gene above the grid, a NaN, and -0 in place of a grid value 0.
struct Population {
    // Both arrays are stored row by row: variable j of row r is at r * dimension + j, and
    // values[k] belongs to genes[k] except where a mismatch is planted.
    std::vector<std::uint32_t> genes;
    std::vector<float> values;
    std::uint32_t rows = 0;
};

// Rows 1, 2, 3 and 5 each get one odd entry and rows 6 to 11 may get negative zeros; the rest stay
// as decoded. Each planted case has a row of its own, so they stay apart even in dimension 1.
Population randomPopulation(const Problem& problem, std::uint32_t geneBits,
                            std::uint32_t dimension) {
    const float maxIntValue = deriveMaxIntValue(geneBits);
    Population p;
    p.rows = 37;  // not a multiple of four: some rows go through the tail of the row loop
    std::mt19937 random(geneBits * 1000 + dimension);
    std::uniform_int_distribution<std::uint32_t> gene(0, (1u << geneBits) - 1);
    p.genes.resize(std::size_t{p.rows} * dimension);
    for (auto& g : p.genes) g = gene(random);
    // The first gene past the grid: 16 for 4-bit genes, whose grid runs from 0 to 15. It is set
    // before decoding, so its value follows from it and only the gene is out of range.
    p.genes[1 * dimension] = 1u << geneBits;
    p.values.resize(p.genes.size());
    decodeGenes(p.genes.data(), p.values.data(), std::uint32_t(p.genes.size()), problem.min,
                problem.max, maxIntValue);
    const std::uint32_t last = dimension - 1;
    // 1e9 only gives the direction, upwards, and lies far above the values met here.
    p.values[2 * dimension + last] = std::nextafter(p.values[2 * dimension + last], 1e9f);
    p.values[3 * dimension] = nan;
    p.values[5 * dimension + last] = nan;
    for (std::uint32_t r = 6; r < 12; ++r) {
        const std::size_t row = std::size_t{r} * dimension;
        for (std::uint32_t j = 0; j < dimension; ++j) {
            // The comparison holds for either zero. The gene is left alone, so it still names a
            // grid value that equals -0 under == but differs in its sign bit.
            if (p.values[row + j] == 0.0f) p.values[row + j] = -0.0f;
        }
    }
    return p;
}

TEST_P(ProblemTest, RowsFromTheGridTablesEqualTheDirectValueBitForBit) {
    const Problem& problem = GetParam();
    for (std::uint32_t geneBits : {1u, 4u, 10u, 16u}) {
        for (std::uint32_t dimension : dimensions) {
            SCOPED_TRACE(testing::Message() << geneBits << "-bit genes, dimension " << dimension);
            const Population p = randomPopulation(problem, geneBits, dimension);
            // Bounds and maxIntValue must be those the genes were decoded with, or the tables
            // would describe another grid.
            const ProblemEvaluator evaluator = makeProblemEvaluator(
                problem, problem.min, problem.max, deriveMaxIntValue(geneBits), dimension);
            // The minima of these problems are about 0, so a row left unwritten keeps its -1 and
            // fails the comparison.
            std::vector<float> fitness(p.rows, -1.0f);
            evaluateRows(evaluator, p.genes.data(), p.values.data(), p.rows, dimension,
                         fitness.data());
            for (std::uint32_t r = 0; r < p.rows; ++r) {
                const float direct =
                    problemFitness(problem, &p.values[std::size_t{r} * dimension], dimension);
                EXPECT_EQ(bitsOf(fitness[r]), bitsOf(direct))
                    << "row " << r << ": " << fitness[r] << " against " << direct;
            }
        }
    }
}

// Rows go through the tables a block of many rows at a time: a block wholly on
// the grid, blocks with one row off it (a value one ulp off, a NaN, a gene
// above the grid), and rows past the last block.
TEST_P(ProblemTest, BlocksOfRowsOnAndOffTheGridEqualTheDirectValueBitForBit) {
    const Problem& problem = GetParam();
    // 133 is odd, so blocks of any even size leave rows over. The altered rows are 40, 77 and 101,
    // which keeps the first 40 on the grid.
    constexpr std::uint32_t rows = 133, dimension = 20;
    for (std::uint32_t geneBits : {4u, 10u, 16u}) {
        SCOPED_TRACE(testing::Message() << geneBits << "-bit genes");
        const float maxIntValue = deriveMaxIntValue(geneBits);
        std::mt19937 random(geneBits);
        std::uniform_int_distribution<std::uint32_t> gene(0, (1u << geneBits) - 1);
        std::vector<std::uint32_t> genes(std::size_t{rows} * dimension);
        for (auto& g : genes) g = gene(random);
        genes[std::size_t{101} * dimension + 3] = 1u << geneBits;
        std::vector<float> values(genes.size());
        decodeGenes(genes.data(), values.data(), std::uint32_t(genes.size()), problem.min,
                    problem.max, maxIntValue);
        values[std::size_t{40} * dimension + 7] =
            std::nextafter(values[std::size_t{40} * dimension + 7], 1e9f);
        values[std::size_t{77} * dimension] = nan;
        const ProblemEvaluator evaluator =
            makeProblemEvaluator(problem, problem.min, problem.max, maxIntValue, dimension);
        std::vector<float> fitness(rows, -1.0f);
        evaluateRows(evaluator, genes.data(), values.data(), rows, dimension, fitness.data());
        for (std::uint32_t r = 0; r < rows; ++r) {
            const float direct =
                problemFitness(problem, &values[std::size_t{r} * dimension], dimension);
            EXPECT_EQ(bitsOf(fitness[r]), bitsOf(direct))
                << "row " << r << ": " << fitness[r] << " against " << direct;
        }
    }
}

// Each variable in bounds of its own (a sub-range of the domain, one of them
// reversed in sign), in both gene codes: the per-position tables give the
// direct value bit for bit, for rows on the grid and for rows the tables must
// not take: one ulp off, a NaN, a gene above the grid, and a value of
// another position's grid (its gene's value under the neighbour's bounds).
TEST_P(ProblemTest, BoundsPerVariableGiveTheDirectValueBitForBit) {
    const Problem& problem = GetParam();
    constexpr std::uint32_t rows = 133, dimension = 20;
    // The bounds are worked out in double and rounded to float once each.
    const double width = static_cast<double>(problem.max) - problem.min;
    VariableBounds bounds;
    for (std::uint32_t j = 0; j < dimension; ++j) {
        // Lower bounds start 0 to 0.3 widths above min and ranges span 0.2 to 0.4 widths, so none
        // passes 0.7 widths. As 7 and 3 share no factor, no two of the 20 variables get the same
        // pair; variable 4 spans 0.2 to 0.5.
        const double low = problem.min + width * (j % 7) / 20.0;
        bounds.lower.push_back(static_cast<float>(low));
        bounds.upper.push_back(static_cast<float>(low + width * (0.2 + (j % 3) / 10.0)));
    }
    // Negation reverses order, so the ends are swapped to keep lower below upper: a range from -3
    // to -1 becomes 1 to 3.
    bounds.lower[5] = -bounds.upper[4];
    bounds.upper[5] = -bounds.lower[4];
    for (const GeneCode code : {GeneCode::binary, GeneCode::gray}) {
        for (std::uint32_t geneBits : {1u, 4u, 10u, 16u}) {
            SCOPED_TRACE(testing::Message()
                         << geneBits << "-bit genes, code " << static_cast<int>(code));
            const float maxIntValue = deriveMaxIntValue(geneBits);
            std::mt19937 random(geneBits + 7);
            std::uniform_int_distribution<std::uint32_t> gene(0, (1u << geneBits) - 1);
            std::vector<std::uint32_t> genes(std::size_t{rows} * dimension);
            for (auto& g : genes) g = gene(random);
            genes[std::size_t{101} * dimension + 3] = 1u << geneBits;
            std::vector<float> values(genes.size());
            decodeGenesInBounds(genes.data(), values.data(), rows, dimension, bounds, maxIntValue,
                                code);
            values[std::size_t{40} * dimension + 7] =
                std::nextafter(values[std::size_t{40} * dimension + 7], 1e9f);
            values[std::size_t{77} * dimension] = nan;
            // Row 9's variable 5: variable 4's gene and value.
            const std::size_t shifted = std::size_t{9} * dimension + 5;
            // Gene and value move together, so the pair agrees under variable 4's bounds. A check
            // against the wrong position's grid would accept it.
            values[shifted] = values[shifted - 1];
            genes[shifted] = genes[shifted - 1];
            const ProblemEvaluator evaluator =
                makeBoundedProblemEvaluator(problem, bounds, maxIntValue, dimension, code);
            // The expected limit is 65536 entries over all positions. With 20 variables, 10-bit
            // genes need 20480 and get tables, while 16-bit genes need 1310720 and do not.
            const bool small = (std::size_t{1} << geneBits) * dimension <= (std::size_t{1} << 16);
            const bool tabled =
                problem.id != ProblemId::sphere && problem.id != ProblemId::rosenbrock;
            EXPECT_EQ(evaluator.perPosition, small && tabled);
            // Bred genes (on the grid) decode from the tables as in bounds.
            std::vector<std::uint32_t> bred = genes;
            // decodeFromPositionGrids gets no values to check genes against, so the genes must be
            // on the grid. The mask turns the 2^geneBits in row 101 into 0 and leaves the others
            // as they are.
            for (auto& g : bred) g &= (1u << geneBits) - 1;
            std::vector<float> inBounds(bred.size()), tabledValues(bred.size(), -1.0f);
            decodeGenesInBounds(bred.data(), inBounds.data(), rows, dimension, bounds, maxIntValue,
                                code);
            // The return value says whether the tables were used. The output is compared only when
            // they were.
            EXPECT_EQ(decodeFromPositionGrids(evaluator, bred.data(), rows, dimension,
                                              tabledValues.data()),
                      evaluator.perPosition);
            if (evaluator.perPosition) {
                for (std::size_t k = 0; k < bred.size(); ++k) {
                    ASSERT_EQ(bitsOf(tabledValues[k]), bitsOf(inBounds[k])) << "gene " << k;
                }
            }
            // Rastrigin's and Schwefel's sums decode and add in one pass.
            std::vector<float> summedValues(bred.size(), -1.0f), sums(rows, -1.0f);
            // Ackley and Griewank have position tables too but are not plain sums of terms, so the
            // one-pass call must refuse them.
            const bool sumsTabled = evaluator.perPosition && (problem.id == ProblemId::rastrigin ||
                                                              problem.id == ProblemId::schwefel);
            EXPECT_EQ(decodeAndSumFromPositionGrids(evaluator, bred.data(), rows, dimension,
                                                    summedValues.data(), sums.data()),
                      sumsTabled);
            if (sumsTabled) {
                for (std::uint32_t r = 0; r < rows; ++r) {
                    const float* row = &inBounds[std::size_t{r} * dimension];
                    ASSERT_EQ(bitsOf(sums[r]), bitsOf(problemFitness(problem, row, dimension)))
                        << "row " << r;
                    // Only the first variable of each row is sampled here.
                    ASSERT_EQ(bitsOf(summedValues[std::size_t{r} * dimension]), bitsOf(row[0]));
                }
            }
            std::vector<float> fitness(rows, -1.0f);
            // This goes back to the unmasked genes and the altered values, so the planted rows are
            // evaluated as well.
            evaluateRows(evaluator, genes.data(), values.data(), rows, dimension, fitness.data());
            for (std::uint32_t r = 0; r < rows; ++r) {
                const float direct =
                    problemFitness(problem, &values[std::size_t{r} * dimension], dimension);
                EXPECT_EQ(bitsOf(fitness[r]), bitsOf(direct))
                    << "row " << r << ": " << fitness[r] << " against " << direct;
            }
        }
    }
}

TEST_P(ProblemTest, EvaluatorsWithoutTablesEvaluateDirectly) {
    const Problem& problem = GetParam();
    struct Case {
        const char* name;
        float maxIntValue;
        std::uint32_t evaluatorDimension;
    };
    // Each case breaks one condition. 10 lies between 7 and 15, 17 bits is one past the widest
    // tabled gene, and 15 fits the 4-bit genes so that only the dimension differs.
    const Case cases[] = {
        {"a max_int_value that is not 2^bits - 1", 10.0f, 20},
        {"genes wider than 16 bits", deriveMaxIntValue(17), 20},
        {"a dimension other than the evaluator's", 15.0f, 21},
    };
    const Population p = randomPopulation(problem, 4, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProblemEvaluator evaluator = makeProblemEvaluator(
            problem, problem.min, problem.max, c.maxIntValue, c.evaluatorDimension);
        std::vector<float> fitness(p.rows, -1.0f);
        // The row length is always the population's 20, also for the evaluator built for 21.
        evaluateRows(evaluator, p.genes.data(), p.values.data(), p.rows, 20, fitness.data());
        for (std::uint32_t r = 0; r < p.rows; ++r) {
            EXPECT_EQ(bitsOf(fitness[r]), bitsOf(problemFitness(problem, &p.values[r * 20], 20)))
                << "row " << r;
        }
    }
}

// Dimension 0 needs its own rule, since Ackley's means would divide by zero. The result is fixed
// at 0 for every problem, and each of the nine rows must still be written.
TEST_P(ProblemTest, EmptyRowsGiveZero) {
    const Problem& problem = GetParam();
    const std::uint32_t gene = 0;
    const float value = problem.optimumPoint;
    EXPECT_EQ(problemFitness(problem, &value, 0), 0.0f);
    const ProblemEvaluator evaluator =
        makeProblemEvaluator(problem, problem.min, problem.max, 15.0f, 0);
    std::vector<float> fitness(9, -1.0f);
    evaluateRows(evaluator, &gene, &value, 9, 0, fitness.data());
    for (std::uint32_t r = 0; r < fitness.size(); ++r) EXPECT_EQ(fitness[r], 0.0f) << "row " << r;
}

// The names become part of the test names, so they must be unique and made of letters and digits.
// ValuesIn copies the entries, so GetParam() does not refer to the table itself.
INSTANTIATE_TEST_SUITE_P(BuiltIn, ProblemTest, testing::ValuesIn(builtInProblems()),
                         [](const testing::TestParamInfo<Problem>& param) {
                             return std::string(param.param.name);
                         });

TEST(Rastrigin, NewInterfaceGivesTodaysValuesBitForBit) {
    const GaParameters params = makeGaParameters();
    const Problem& rastrigin = defaultProblem();
    // Stops here on another problem, because everything below compares against Rastrigin's own
    // functions.
    ASSERT_EQ(rastrigin.id, ProblemId::rastrigin);
    // The population is decoded with the problem's bounds while the tables use those of params.
    // Unless they agree, rows would miss the grid and the comparison would no longer exercise the
    // tables.
    EXPECT_EQ(rastrigin.min, params.min);
    EXPECT_EQ(rastrigin.max, params.max);
    const Population p = randomPopulation(rastrigin, params.geneBits, params.dimension);
    const GridFitnessTable table =
        makeGridFitnessTable(params.min, params.max, params.max_int_value);
    const ProblemEvaluator evaluator = makeProblemEvaluator(rastrigin, params.min, params.max,
                                                            params.max_int_value, params.dimension);
    std::vector<float> today(p.rows), evaluated(p.rows);
    gridFitnessOfRows(table, p.genes.data(), p.values.data(), p.rows, params.dimension,
                      today.data());
    evaluateRows(evaluator, p.genes.data(), p.values.data(), p.rows, params.dimension,
                 evaluated.data());
    for (std::uint32_t r = 0; r < p.rows; ++r) {
        const float* row = &p.values[r * params.dimension];
        EXPECT_EQ(bitsOf(problemFitness(rastrigin, row, params.dimension)),
                  bitsOf(rastriginFitness(row, params.dimension)))
            << "row " << r;
        EXPECT_EQ(bitsOf(evaluated[r]), bitsOf(today[r])) << "row " << r;
    }
}

TEST(FindProblem, FindsEveryBuiltInNameAndNothingElse) {
    for (const Problem& problem : builtInProblems()) {
        // Compares addresses, so findProblem must return the table's own entry and not a copy.
        EXPECT_EQ(findProblem(problem.name), &problem) << problem.name;
    }
    // Near misses in case, spacing and length, and two names joined: only an exact, whole name may
    // match.
    for (const char* unknown : {"", "Rastrigin", "sphere ", " ackley", "rastrigin2", "rosen",
                                "dejong", "rastrigin|sphere"}) {
        EXPECT_EQ(findProblem(unknown), nullptr) << "'" << unknown << "'";
    }
}

TEST(ProblemNames, ListsEveryProblemOnceInTableOrder) {
    std::string expected;
    for (const Problem& problem : builtInProblems()) {
        // Tested before the name is appended, so the first name gets no separator in front.
        expected += expected.empty() ? "" : ", ";
        expected += problem.name;
    }
    EXPECT_EQ(problemNames(", "), expected);
    // Spelled out to pin names and order, which the list built from the table cannot do. Adding,
    // renaming or moving a problem means changing this line.
    EXPECT_EQ(problemNames("|"), "rastrigin|sphere|rosenbrock|ackley|griewank|schwefel");
}

}  // namespace
