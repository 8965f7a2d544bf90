// The built-in problems the GA can minimise, their direct evaluation, and a
// population evaluator that tables what it can over the grid of gene values.
//
// Every problem takes float variables and gives a float value; the
// arithmetic is done in double and rounded to float where Rastrigin, the
// original problem, rounds:
// - rastrigin, sphere, rosenbrock and schwefel are sums of terms: a float
//   running sum, rounded after every term, each term formed in double.
//   Rastrigin's sum starts at float(10 n), Schwefel's at float(418.9829 n)
//   (its constant rounded once, as Rastrigin's 10 n is), the others at 0.
// - ackley and griewank are not plain sums (a root, exponentials, a
//   product): their sums and product are kept in double and the value is
//   rounded once at the end.
// NaN in any variable gives NaN. Nothing is clamped to the domain.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/variable_bounds.h"

enum class ProblemId { rastrigin, sphere, rosenbrock, ackley, griewank, schwefel };

struct Problem {
    ProblemId id;
    const char* name;        // as the user types it
    const char* definition;  // the textbook formula, for help text and docs
    float min;               // the usual domain of every variable: the default bounds
    float max;
    float optimumPoint;  // every variable has this value at the known optimum
    float optimumValue;  // the textbook value there
};

// Every built-in problem, the default first.
std::span<const Problem> builtInProblems();

const Problem& defaultProblem();

// The problem of that name, or nullptr when there is none.
const Problem* findProblem(std::string_view name);

// The names in table order, separated by separator ("rastrigin|sphere|...").
std::string problemNames(std::string_view separator);

// The problem's value at count variables, evaluated directly. Rastrigin is
// exactly rastriginFitness.
float problemFitness(const Problem& problem, const float* values, std::uint32_t count);

// The problem's value at count double variables, every step in double:
// the textbook formula a real-valued strategy minimises, with no rounding
// to float anywhere. NaN in any variable gives NaN.
double problemValue(const Problem& problem, const double* values, std::uint32_t count);

// What evaluateRows needs to evaluate a population of one problem, one
// domain, one gene width and one dimension: the grid of decoded gene values
// and the problem's parts tabled over it. Tables hold O(2^geneBits) entries,
// except Griewank's per-position cosines (dimension x 2^geneBits), which are
// only built while small. Sphere and Rosenbrock take no tables: their terms
// cost less than the check that a value is its gene's grid value.
struct ProblemEvaluator {
    Problem problem{};
    std::uint32_t dimension = 0;
    bool onGridTables = false;             // false: no tables, rows are evaluated directly
    GridFitnessTable rastrigin;            // rastrigin: today's table, for gridFitnessOfRows
    std::vector<std::uint32_t> valueBits;  // bit pattern of each grid gene's decoded value
    std::uint32_t geneMask = 0;            // grid points - 1
    std::vector<double> squares;           // x^2 of each grid value: ackley, griewank
    std::vector<double> terms;    // schwefel's term, or ackley's cos(2 pi x), per grid value
    std::vector<double> cosines;  // griewank's cos(x / sqrt(j + 1)) per position j, when small
    SmallGrid lanes;              // schwefel's terms for small grids
    // Each variable decodes in bounds of its own: valueBits, squares, terms
    // and cosines hold one grid per position, entry j * (geneMask + 1) + gene.
    bool perPosition = false;
};

// Where the problem's value is a float running sum of terms tabled over a
// small grid (Rastrigin's and Schwefel's at up to 4 bits), the lanes that add
// it and the sum's start, for a caller whose genes are on the grid to
// evaluate them straight from the genes; lanes is nullptr elsewhere.
struct GridSums {
    const SmallGrid* lanes = nullptr;
    float start = 0.0f;
};

GridSums gridSumsOf(const ProblemEvaluator& evaluator, std::uint32_t dimension);

// max_int_value is 2^geneBits - 1 with geneBits from 1 to 16, as
// deriveMaxIntValue gives; for any other value the evaluator evaluates every
// row directly.
ProblemEvaluator makeProblemEvaluator(const Problem& problem, float min, float max,
                                      float max_int_value, std::uint32_t dimension,
                                      GeneCode code = GeneCode::binary);

// The evaluator of a run whose variables each have their own bounds
// (decodeGenesInBounds): the same parts as makeProblemEvaluator's, tabled
// over each position's grid while dimension x 2^geneBits entries stay small
// (64 Ki), so that such a run costs about what one domain costs; rows are
// evaluated directly beyond that.
ProblemEvaluator makeBoundedProblemEvaluator(const Problem& problem, const VariableBounds& bounds,
                                             float max_int_value, std::uint32_t dimension,
                                             GeneCode code = GeneCode::binary);

// With per-position tables (perPosition): values[k] = the decoded value of
// rows rows of dimension genes, each at most geneMask (as bred genes are),
// read from the tables, which decodeGenesInBounds made: its values bit for
// bit. Returns false, with nothing written, without such tables.
bool decodeFromPositionGrids(const ProblemEvaluator& evaluator, const Gene* genes,
                             std::uint32_t rows, std::uint32_t dimension, float* values);

// Where the problem's value is a float running sum of tabled terms
// (Rastrigin's, Schwefel's) and the tables are per position: values as
// decodeFromPositionGrids gives them and fitness[r] as evaluateRows gives
// for those values, in one pass without a check. Returns false, with
// nothing written, elsewhere.
bool decodeAndSumFromPositionGrids(const ProblemEvaluator& evaluator, const Gene* genes,
                                   std::uint32_t rows, std::uint32_t dimension, float* values,
                                   float* fitness);

// fitness[r] = problemFitness of row r of rows consecutive rows of dimension
// values, bit for bit. values normally are decodeGenes of genes; a row with a
// value that is not the grid value of its gene's low geneBits bits is
// evaluated directly, as is every row when dimension is not the evaluator's.
void evaluateRows(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                  const float* values, std::uint32_t rows, std::uint32_t dimension, float* fitness);
