/*
 * Computes the built-in test functions, for one row of variables or for many rows at once, and
 * builds the tables that make many rows cheap. An evaluator is made once for a problem, a domain,
 * a gene width and a dimension; evaluateRows then chooses between its tables, rows side by side
 * and the direct formula. The table sums in this code compare each value's bits with its gene's
 * grid value, and rows that differ go back through problemFitness. The functions that decode from
 * the position grids need no such check, because they write the values from those same tables. The
 * double versions behind problemValue stand apart and use no tables.
 */
#include "archipel/ga/problem.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "archipel/ga/gene.h"
#include "archipel/ga/vector_clones.h"

namespace {

// Rosenbrock's usual domain is [-5, 10] (the common benchmark collections'),
// not De Jong's [-2.048, 2.048]: with it the optimum x = 1 lies on the grid
// of every gene width whose 2^geneBits - 1 is a multiple of 15 (4, 8, 12, 16
// bits), so the GA can reach it exactly.
const Problem problems[] = {
    {ProblemId::rastrigin, "rastrigin", "10 n + sum_i (x_i^2 - 10 cos(2 pi x_i))", -5.12f, 5.12f,
     0.0f, 0.0f},
    {ProblemId::sphere, "sphere", "sum_i x_i^2", -5.12f, 5.12f, 0.0f, 0.0f},
    {ProblemId::rosenbrock, "rosenbrock", "sum_{i<n-1} (100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2)",
     -5.0f, 10.0f, 1.0f, 0.0f},
    {ProblemId::ackley, "ackley",
     "-20 exp(-0.2 sqrt(sum_i x_i^2 / n)) - exp(sum_i cos(2 pi x_i) / n) + 20 + e", -32.768f,
     32.768f, 0.0f, 0.0f},
    {ProblemId::griewank, "griewank", "1 + sum_i x_i^2 / 4000 - prod_i cos(x_i / sqrt(i + 1))",
     -600.0f, 600.0f, 0.0f, 0.0f},
    {ProblemId::schwefel, "schwefel", "418.9829 n - sum_i x_i sin(sqrt(|x_i|))", -500.0f, 500.0f,
     420.9687f, 0.0f},
};

// The parts of each formula, shared by the direct evaluation and the tables
// so that both give the same bits.

double square(float value) {
    // Widening first makes the product exact: a float has 24 significant bits, so its square needs
    // at most 48, and a double holds 53.
    const double x = value;
    return x * x;
}

// The minus sign belongs to the term, so that callers add it to schwefelStart like any other
// running sum. At x = 420.9687 the term is about -418.9829, which cancels one variable's share of
// the start.
double schwefelTerm(float value) {
    const double x = value;
    return -(x * std::sin(std::sqrt(std::fabs(x))));
}

// The term of one neighbouring pair. For value 2 and next 3, valley is 3 - 4 = -1 and slope is 1 -
// 2 = -1, so the term is 100 + 1 = 101; at 1 and 1 both parts vanish.
double rosenbrockTerm(float value, float next) {
    const double x = value;
    const double y = next;
    const double valley = y - x * x;
    const double slope = 1.0 - x;
    return 100.0 * valley * valley + slope * slope;
}

// One variable's cosine, without the division by n or the exponential: those apply to the whole
// sum and are left to ackleyOfSums, so this part depends on the value alone and can be tabled by
// gene.
double ackleyCosine(float value) {
    return std::cos(2.0 * std::numbers::pi * static_cast<double>(value));
}

// position counts from 0, and the added 1 keeps the first divisor at sqrt(1) instead of 0;
// position 3 divides by 2. Since the result depends on the position as well as the value, a table
// of it needs a stretch of entries for each position.
double griewankCosine(float value, std::uint32_t position) {
    return std::cos(static_cast<double>(value) / std::sqrt(static_cast<double>(position) + 1.0));
}

// The addition is done in double and its result rounded to float at once. The final bits therefore
// depend on the order of the terms, and each path that must agree with another has to add the same
// terms in the same order.
float addRounded(float sum, double term) {
    return static_cast<float>(static_cast<double>(sum) + term);
}

// The whole constant is formed in double and rounded once, so count must be the row's full
// dimension. Adding 418.9829 variable by variable would round differently and break the match
// between the paths that start from here.
float schwefelStart(std::uint32_t count) {
    return static_cast<float>(418.9829 * static_cast<double>(count));
}

// Written as 20 (1 - exp(...)) + (e - exp(...)), the textbook formula
// regrouped so that its two constant pairs cancel before they meet the
// small terms: the optimum then gives exactly 0, not the rounding noise of
// -20 - e + 20 + e.
float ackleyOfSums(double squares, double cosines, std::uint32_t count) {
    // An empty row would divide 0 by 0 below and give NaN.
    if (count == 0) return 0.0f;
    const double n = count;
    const double spread = 20.0 * (1.0 - std::exp(-0.2 * std::sqrt(squares / n)));
    const double waves = std::numbers::e - std::exp(cosines / n);
    return static_cast<float>(spread + waves);
}

// cosines is a product, not a sum, so callers start it at 1; an empty row then gives 1 + 0 - 1 =
// 0.
float griewankOfParts(double squares, double cosines) {
    return static_cast<float>(1.0 + squares / 4000.0 - cosines);
}

// The terms are the outer loop and the rows the inner one, so neighbouring additions belong to
// different rows and don't wait for each other. The sums stay in a local array until the end:
// fitness is written only after termOf has read its last value.
template <std::uint32_t Rows, typename TermOf>
void floatSumsOfRows(float start, std::uint32_t terms, TermOf termOf, float* fitness) {
    float sums[Rows];
    for (float& sum : sums) sum = start;
    for (std::uint32_t j = 0; j < terms; ++j) {
        for (std::uint32_t r = 0; r < Rows; ++r) sums[r] = addRounded(sums[r], termOf(r, j));
    }
    for (std::uint32_t r = 0; r < Rows; ++r) fitness[r] = sums[r];
}

// Sphere and Rosenbrock are evaluated Rows rows of dimension values at a
// time: Rows = 1 is the direct evaluation, and four rows side by side give
// the same bits (each row still adds its terms in order with the same
// roundings) while the rows' chains of dependent additions overlap.

template <std::uint32_t Rows>
void sphereOfRows(const float* values, std::uint32_t dimension, float* fitness) {
    floatSumsOfRows<Rows>(
        0.0f, dimension,
        [&](std::uint32_t r, std::uint32_t j) { return square(values[r * dimension + j]); },
        fitness);
}

// One variable forms no pair, so the sum is empty; x - x keeps it NaN for a
// NaN (or infinite) variable, as every other problem's value is.
template <std::uint32_t Rows>
void rosenbrockOfRows(const float* values, std::uint32_t dimension, float* fitness) {
    // This has to come before dimension - 1 is formed below, which would wrap to 4294967295 for an
    // unsigned 0.
    if (dimension == 0) {
        for (std::uint32_t r = 0; r < Rows; ++r) fitness[r] = 0.0f;
        return;
    }
    if (dimension == 1) {
        for (std::uint32_t r = 0; r < Rows; ++r) fitness[r] = values[r] - values[r];
        return;
    }
    // There is one term fewer than variables: the last j is dimension - 2, whose pair reads
    // row[dimension - 1], the row's last value.
    floatSumsOfRows<Rows>(
        0.0f, dimension - 1,
        [&](std::uint32_t r, std::uint32_t j) {
            const float* row = &values[r * dimension];
            return rosenbrockTerm(row[j], row[j + 1]);
        },
        fitness);
}

float sphereFitness(const float* values, std::uint32_t count) {
    float fitness;
    sphereOfRows<1>(values, count, &fitness);
    return fitness;
}

float rosenbrockFitness(const float* values, std::uint32_t count) {
    float fitness;
    rosenbrockOfRows<1>(values, count, &fitness);
    return fitness;
}

// Both sums stay in double and are rounded to float once, in ackleyOfSums, unlike the float
// running sums of Sphere or Schwefel. ackleyOfGrid accumulates in the same way, which is what
// makes its bits equal to these.
float ackleyFitness(const float* values, std::uint32_t count) {
    double squares = 0.0;
    double cosines = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        squares += square(values[i]);
        cosines += ackleyCosine(values[i]);
    }
    return ackleyOfSums(squares, cosines, count);
}

// The product starts at 1 and takes the cosines in position order. Swapping two variables can
// change the result, since each is divided by the root of its own position plus 1.
float griewankFitness(const float* values, std::uint32_t count) {
    double squares = 0.0;
    double cosines = 1.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        squares += square(values[i]);
        cosines *= griewankCosine(values[i], i);
    }
    return griewankOfParts(squares, cosines);
}

// The constant goes in first and each term is rounded into it. Adding the constant last would give
// other bits than schwefelOfGrid, which starts from schwefelStart too.
float schwefelFitness(const float* values, std::uint32_t count) {
    float sum = schwefelStart(count);
    for (std::uint32_t i = 0; i < count; ++i) sum = addRounded(sum, schwefelTerm(values[i]));
    return sum;
}

}  // namespace

// The span views the static table above, so it stays valid for the whole run and the caller owns
// nothing.
std::span<const Problem> builtInProblems() {
    return problems;
}

// The default is the table's first entry, so reordering the table changes which problem a run gets
// when it names none.
const Problem& defaultProblem() {
    return problems[0];
}

// The match is exact, including case: "Sphere" finds nothing and gives nullptr. A pointer that is
// found leads into the static table and must not be freed.
const Problem* findProblem(std::string_view name) {
    for (const Problem& problem : problems) {
        if (name == problem.name) return &problem;
    }
    return nullptr;
}

// The separator goes in front of each name but the first, so ", " gives "rastrigin, sphere" and so
// on, with none left at the end. The test for an empty string works because no name in the table
// is empty.
std::string problemNames(std::string_view separator) {
    std::string names;
    for (const Problem& problem : problems) {
        if (!names.empty()) names += separator;
        names += problem.name;
    }
    return names;
}

// The direct evaluation from the values alone. The table paths fall back on it for rows that are
// off the grid, so a change to a formula here has to be made in the matching table parts as well.
float problemFitness(const Problem& problem, const float* values, std::uint32_t count) {
    switch (problem.id) {
        case ProblemId::rastrigin:
            return rastriginFitness(values, count);
        case ProblemId::sphere:
            return sphereFitness(values, count);
        case ProblemId::rosenbrock:
            return rosenbrockFitness(values, count);
        case ProblemId::ackley:
            return ackleyFitness(values, count);
        case ProblemId::griewank:
            return griewankFitness(values, count);
        case ProblemId::schwefel:
            return schwefelFitness(values, count);
    }
    // Reached only by an id that none of the cases names. NaN compares false with every number, so
    // such a result can't pass for a good fitness.
    return std::numeric_limits<float>::quiet_NaN();
}

namespace {

// The sum stays in double from start to end, with no rounding to float after each term, so the low
// digits can differ from those of problemFitness for the same point.
double rastriginValue(const double* x, std::uint32_t count) {
    double sum = 10.0 * count;
    for (std::uint32_t i = 0; i < count; ++i) {
        sum += x[i] * x[i] - 10.0 * std::cos(2.0 * std::numbers::pi * x[i]);
    }
    return sum;
}

double sphereValue(const double* x, std::uint32_t count) {
    double sum = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) sum += x[i] * x[i];
    return sum;
}

double rosenbrockValue(const double* x, std::uint32_t count) {
    double sum = 0.0;
    // Written as i + 1 < count because count - 1 would wrap for an unsigned count of 0. With no or
    // one variable there is no pair, and the sum stays 0.
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        const double valley = x[i + 1] - x[i] * x[i];
        const double slope = 1.0 - x[i];
        sum += 100.0 * valley * valley + slope * slope;
    }
    return sum;
}

double ackleyValue(const double* x, std::uint32_t count) {
    double squares = 0.0;
    double cosines = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        squares += x[i] * x[i];
        cosines += std::cos(2.0 * std::numbers::pi * x[i]);
    }
    const double n = count;
    return 20.0 * (1.0 - std::exp(-0.2 * std::sqrt(squares / n))) + std::numbers::e -
           std::exp(cosines / n);
}

// As in griewankFitness, the product starts at 1 and the position is counted from 0, so x[0] is
// divided by sqrt(1) and x[3] by sqrt(4) = 2.
double griewankValue(const double* x, std::uint32_t count) {
    double squares = 0.0;
    double cosines = 1.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        squares += x[i] * x[i];
        cosines *= std::cos(x[i] / std::sqrt(static_cast<double>(i) + 1.0));
    }
    return 1.0 + squares / 4000.0 - cosines;
}

double schwefelValue(const double* x, std::uint32_t count) {
    double sum = 418.9829 * count;
    for (std::uint32_t i = 0; i < count; ++i) sum -= x[i] * std::sin(std::sqrt(std::fabs(x[i])));
    return sum;
}

}  // namespace

// The counterpart of problemFitness for points held in double. It takes arbitrary points, not just
// those on a gene grid, and none of the evaluators' tables take part in it.
double problemValue(const Problem& problem, const double* values, std::uint32_t count) {
    switch (problem.id) {
        case ProblemId::rastrigin:
            return rastriginValue(values, count);
        case ProblemId::sphere:
            return sphereValue(values, count);
        case ProblemId::rosenbrock:
            return rosenbrockValue(values, count);
        case ProblemId::ackley:
            return ackleyValue(values, count);
        case ProblemId::griewank:
            return griewankValue(values, count);
        case ProblemId::schwefel:
            return schwefelValue(values, count);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

namespace {

// Griewank's cosine table has dimension x 2^geneBits entries (512 KiB here).
constexpr std::size_t maxCosineTableEntries = std::size_t{1} << 16;

// The geneBits whose 2^geneBits - 1 is max_int_value, or 0 when there is none.
std::uint32_t geneBitsOf(float max_int_value) {
    // The comparison is between exact floats: 255 gives 8, 200 gives 0. Both makers of evaluators
    // take 0 to mean that the genes form no grid they can table, and leave the rows to direct
    // evaluation.
    for (std::uint32_t bits = 1; bits <= maxGeneBits; ++bits) {
        if (max_int_value == static_cast<float>((1u << bits) - 1u)) return bits;
    }
    return 0;
}

// Entry i is the part of grid[i], so the table keeps the grid's own indexing, by gene or by
// position and gene. The parts are the very functions the direct formulas call, applied to the
// same floats, so a looked-up entry has the bits a fresh computation would give.
std::vector<double> tabled(const std::vector<float>& grid, double (*part)(float)) {
    std::vector<double> table(grid.size());
    for (std::size_t gene = 0; gene < grid.size(); ++gene) table[gene] = part(grid[gene]);
    return table;
}

// Position by position, each with one entry per gene: the cosine of a gene lies at position *
// grid.size() + gene. With 16 grid points, gene 3 at position 2 is entry 2 * 16 + 3 = 35.
std::vector<double> griewankCosineTable(const std::vector<float>& grid, std::uint32_t dimension) {
    std::vector<double> table;
    table.reserve(grid.size() * dimension);
    for (std::uint32_t position = 0; position < dimension; ++position) {
        for (float value : grid) table.push_back(griewankCosine(value, position));
    }
    return table;
}

// Sphere's and Rosenbrock's terms cost less than checking that a value is
// its gene's grid value, so they are not tabled (see evaluateRows).
bool tablesPay(ProblemId id) {
    return id != ProblemId::sphere && id != ProblemId::rosenbrock;
}

// Fills the tables for one domain shared by all variables, indexed by gene. Rastrigin has returned
// with its own table before this call and tablesPay has turned away Sphere and Rosenbrock, so
// their cases only complete the switch.
void tableProblemParts(ProblemEvaluator& evaluator, const std::vector<float>& grid) {
    switch (evaluator.problem.id) {
        case ProblemId::rastrigin:
        case ProblemId::sphere:
        case ProblemId::rosenbrock:
            break;
        case ProblemId::ackley:
            evaluator.squares = tabled(grid, square);
            evaluator.terms = tabled(grid, ackleyCosine);
            break;
        case ProblemId::griewank:
            evaluator.squares = tabled(grid, square);
            // At 8 bits this allows 256 positions, at 16 bits a single one. Above the limit
            // cosines stays empty, which griewankOfGrid takes as the sign to compute each cosine.
            if (grid.size() * evaluator.dimension <= maxCosineTableEntries) {
                evaluator.cosines = griewankCosineTable(grid, evaluator.dimension);
            }
            break;
        case ProblemId::schwefel:
            evaluator.terms = tabled(grid, schwefelTerm);
            // makeSmallGrid reads the values' bits as well as the terms, so valueBits has to be
            // filled before this function is called.
            evaluator.lanes = makeSmallGrid(evaluator.terms, evaluator.valueBits);
            break;
    }
}

// Each entry's parts at its position: the grid holds position j's values
// from entry j * points on.
void tablePositionParts(ProblemEvaluator& evaluator, const std::vector<float>& grid,
                        std::uint32_t points) {
    switch (evaluator.problem.id) {
        case ProblemId::sphere:
        case ProblemId::rosenbrock:
            break;
        // Rastrigin needs terms of its own here: the table that makeProblemEvaluator gives it is
        // built from a single minimum and maximum and can't hold a domain per variable.
        case ProblemId::rastrigin:
            evaluator.terms = tabled(grid, rastriginTerm);
            break;
        case ProblemId::ackley:
            evaluator.squares = tabled(grid, square);
            evaluator.terms = tabled(grid, ackleyCosine);
            break;
        case ProblemId::griewank:
            evaluator.squares = tabled(grid, square);
            evaluator.cosines.resize(grid.size());
            // Dividing an entry's index by points gives back its position: with 16 points, entry
            // 35 belongs to position 2. The layout is that of griewankCosineTable, so
            // griewankOfGrid can index both in the same way.
            for (std::size_t at = 0; at < grid.size(); ++at) {
                evaluator.cosines[at] =
                    griewankCosine(grid[at], static_cast<std::uint32_t>(at / points));
            }
            break;
        case ProblemId::schwefel:
            evaluator.terms = tabled(grid, schwefelTerm);
            break;
    }
}

}  // namespace

ProblemEvaluator makeBoundedProblemEvaluator(const Problem& problem, const VariableBounds& bounds,
                                             float max_int_value, std::uint32_t dimension,
                                             GeneCode code) {
    ProblemEvaluator evaluator;
    evaluator.problem = problem;
    evaluator.dimension = dimension;
    const std::uint32_t geneBits = geneBitsOf(max_int_value);
    // Each of these cases returns an evaluator with just the problem and dimension set, and
    // evaluateRows then works without tables. The size limit covers all positions together: at 12
    // bits, 4096 points allow 16 variables and not 17. The product is formed in size_t so that a
    // large dimension doesn't wrap it in 32 bits.
    if (geneBits == 0 || !tablesPay(problem.id) || bounds.lower.size() != dimension ||
        bounds.upper.size() != dimension ||
        (std::size_t{1} << geneBits) * dimension > maxCosineTableEntries) {
        return evaluator;
    }
    const std::uint32_t points = 1u << geneBits;
    // Row g of dimension genes all g, decoded as the run decodes, holds every
    // position's value of gene g.
    std::vector<Gene> genes(std::size_t{points} * dimension);
    // With three variables the genes run 0 0 0 1 1 1 2 2 2 and so on. For dimension 0 the array is
    // empty, so the division isn't reached.
    for (std::size_t k = 0; k < genes.size(); ++k) genes[k] = static_cast<Gene>(k / dimension);
    std::vector<float> decoded(genes.size());
    decodeGenesInBounds(genes.data(), decoded.data(), points, dimension, bounds, max_int_value,
                        code);
    std::vector<float> grid(genes.size());
    evaluator.valueBits.resize(genes.size());
    // Turns the decoded rows around: decoded runs gene by gene, grid position by position, so that
    // one position's values lie together. With 3 variables and 16 points, gene 5 at position 2
    // moves from decoded[5 * 3 + 2 = 17] to grid[2 * 16 + 5 = 37].
    for (std::uint32_t j = 0; j < dimension; ++j) {
        for (std::uint32_t gene = 0; gene < points; ++gene) {
            const std::size_t at = std::size_t{j} * points + gene;
            grid[at] = decoded[std::size_t{gene} * dimension + j];
            // The bits are kept rather than the floats because the later check compares bits: it
            // tells -0 from 0, and a NaN matches itself.
            evaluator.valueBits[at] = std::bit_cast<std::uint32_t>(grid[at]);
        }
    }
    evaluator.geneMask = points - 1;
    evaluator.onGridTables = true;
    // Tells the readers of the tables that an entry lies at position * points + gene; without it
    // they index by gene alone.
    evaluator.perPosition = true;
    tablePositionParts(evaluator, grid, points);
    return evaluator;
}

ProblemEvaluator makeProblemEvaluator(const Problem& problem, float min, float max,
                                      float max_int_value, std::uint32_t dimension, GeneCode code) {
    ProblemEvaluator evaluator;
    evaluator.problem = problem;
    evaluator.dimension = dimension;
    const std::uint32_t geneBits = geneBitsOf(max_int_value);
    if (geneBits == 0 || !tablesPay(problem.id)) return evaluator;
    evaluator.onGridTables = true;
    if (problem.id == ProblemId::rastrigin) {
        // This return leaves valueBits and geneMask unfilled, so a Rastrigin evaluator for one
        // domain must not reach addGridParts. evaluateRows sends it to gridFitnessOfRows before it
        // tests for tables in general.
        evaluator.rastrigin = makeGridFitnessTable(min, max, max_int_value, code);
        return evaluator;
    }
    const std::uint32_t points = 1u << geneBits;
    std::vector<float> grid(points);
    evaluator.valueBits.resize(points);
    evaluator.geneMask = points - 1;
    for (std::uint32_t gene = 0; gene < points; ++gene) {
        // Each gene word goes through the run's own decoder, so entry g is the value of the word g
        // under either gene code, and lookups need no Gray decoding.
        decodeGenes(&gene, &grid[gene], 1, min, max, max_int_value, code);
        evaluator.valueBits[gene] = std::bit_cast<std::uint32_t>(grid[gene]);
    }
    tableProblemParts(evaluator, grid);
    return evaluator;
}

namespace {

// The tabled problems take Rows rows of dimension genes and values at a
// time, four side by side as sphereOfRows does. addParts(r, j, gene) takes
// the tabled parts of a gene's low bits (a valid index for any gene), which
// are the parts of the value itself whenever that grid value has the value's
// bits: the check of that, folded into the same loop, costs little next to
// the chains of dependent additions, and makes the result depend on the
// values alone, as problemFitness's does. Returns false when some value is
// not its gene's grid value: the rows must then be evaluated directly. at is
// the gene's entry in the tables: the gene itself, or with bounds per
// variable its entry in its position's grid.
template <std::uint32_t Rows, typename AddParts>
bool addGridParts(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                  const float* values, std::uint32_t dimension, AddParts addParts) {
    const std::uint32_t mask = evaluator.geneMask;
    // A stride of 0 makes every position use the same entries, so at equals the gene. With bounds
    // per variable and 16 points, gene 5 at position 2 is entry 2 * 16 + 5 = 37.
    const std::size_t positionStride = evaluator.perPosition ? std::size_t{mask} + 1 : 0;
    const std::uint32_t* valueBits = evaluator.valueBits.data();
    std::uint32_t offGrid = 0;
    for (std::uint32_t j = 0; j < dimension; ++j) {
        const std::size_t position = j * positionStride;
        for (std::uint32_t r = 0; r < Rows; ++r) {
            const std::size_t k = std::size_t{r} * dimension + j;
            const std::uint32_t gene = genes[k] & mask;
            const std::size_t at = position + gene;
            // The XOR is nonzero exactly when the two bit patterns differ, and the OR remembers it
            // without a branch. One differing value in any of the rows therefore rejects all of
            // them together.
            offGrid |= std::bit_cast<std::uint32_t>(values[k]) ^ valueBits[at];
            addParts(r, j, gene, at);
        }
    }
    // The parts of values off the grid have been added by now too, so on false the sums are
    // worthless, and the callers return before they write fitness.
    return offGrid == 0;
}

// Only with bounds per variable: one domain sums Rastrigin through its own
// table (gridFitnessOfRows).
template <std::uint32_t Rows>
bool rastriginOfGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                     const float* values, std::uint32_t dimension, float* fitness) {
    const double* terms = evaluator.terms.data();
    float sums[Rows];
    // Ten per variable, 30 for three, formed as an integer and then converted. gridSumsOf and
    // decodeAndSumFromPositionGrids use the same start, which their sums need to agree with this
    // one.
    for (float& sum : sums) sum = static_cast<float>(dimension * 10u);
    const bool onGrid =
        addGridParts<Rows>(evaluator, genes, values, dimension,
                           [&](std::uint32_t r, std::uint32_t, std::uint32_t, std::size_t at) {
                               sums[r] = addRounded(sums[r], terms[at]);
                           });
    if (!onGrid) return false;
    for (std::uint32_t r = 0; r < Rows; ++r) fitness[r] = sums[r];
    return true;
}

// Repeats schwefelFitness with looked-up terms: the same start, the same order and the same
// rounding after each addition, hence the same bits. Using at for the index makes it serve both
// one domain and bounds per variable.
template <std::uint32_t Rows>
bool schwefelOfGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                    const float* values, std::uint32_t dimension, float* fitness) {
    const double* terms = evaluator.terms.data();
    float sums[Rows];
    for (float& sum : sums) sum = schwefelStart(dimension);
    const bool onGrid =
        addGridParts<Rows>(evaluator, genes, values, dimension,
                           [&](std::uint32_t r, std::uint32_t, std::uint32_t, std::size_t at) {
                               sums[r] = addRounded(sums[r], terms[at]);
                           });
    if (!onGrid) return false;
    for (std::uint32_t r = 0; r < Rows; ++r) fitness[r] = sums[r];
    return true;
}

template <std::uint32_t Rows>
bool ackleyOfGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                  const float* values, std::uint32_t dimension, float* fitness) {
    const double* squareOf = evaluator.squares.data();
    // For Ackley the evaluator's terms hold the cosines; cosines is filled for Griewank only.
    const double* cosineOf = evaluator.terms.data();
    double squares[Rows] = {};
    double cosines[Rows] = {};
    const bool onGrid =
        addGridParts<Rows>(evaluator, genes, values, dimension,
                           [&](std::uint32_t r, std::uint32_t, std::uint32_t, std::size_t at) {
                               squares[r] += squareOf[at];
                               cosines[r] += cosineOf[at];
                           });
    if (!onGrid) return false;
    for (std::uint32_t r = 0; r < Rows; ++r) {
        fitness[r] = ackleyOfSums(squares[r], cosines[r], dimension);
    }
    return true;
}

// Without a cosine table the cosine of each value is computed; the squares
// still come from the grid.
template <std::uint32_t Rows>
bool griewankOfGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                    const float* values, std::uint32_t dimension, float* fitness) {
    const double* squareOf = evaluator.squares.data();
    const double* cosineOf = evaluator.cosines.data();
    const std::size_t points = std::size_t{evaluator.geneMask} + 1;
    const bool tabledCosines = !evaluator.cosines.empty();
    double squares[Rows] = {};
    double cosines[Rows];
    // A product has to start at 1: zero-initialising this array like squares would leave every
    // product at 0.
    for (double& product : cosines) product = 1.0;
    const bool onGrid = addGridParts<Rows>(
        evaluator, genes, values, dimension,
        [&](std::uint32_t r, std::uint32_t j, std::uint32_t gene, std::size_t at) {
            squares[r] += squareOf[at];
            // The cosines are indexed by position even when one domain serves all variables, where
            // at is the gene alone and would read position 0's entries each time. With bounds per
            // variable both indices are the same.
            cosines[r] *= tabledCosines ? cosineOf[j * points + gene]
                                        : griewankCosine(values[r * dimension + j], j);
        });
    if (!onGrid) return false;
    for (std::uint32_t r = 0; r < Rows; ++r) fitness[r] = griewankOfParts(squares[r], cosines[r]);
    return true;
}

template <std::uint32_t Rows>
bool fitnessOfGridRows(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                       const float* values, std::uint32_t dimension, float* fitness) {
    switch (evaluator.problem.id) {
        case ProblemId::rastrigin:
            return rastriginOfGrid<Rows>(evaluator, genes, values, dimension, fitness);
        case ProblemId::ackley:
            return ackleyOfGrid<Rows>(evaluator, genes, values, dimension, fitness);
        case ProblemId::griewank:
            return griewankOfGrid<Rows>(evaluator, genes, values, dimension, fitness);
        case ProblemId::schwefel:
            return schwefelOfGrid<Rows>(evaluator, genes, values, dimension, fitness);
        // Sphere and Rosenbrock have no tables; false sends the caller to the direct evaluation.
        default:
            return false;
    }
}

// Blocks of rows one row per vector lane, as gridFitnessOfRows sums
// Rastrigin's: enough rows that the lanes' chains of additions keep the
// vector units busy.
constexpr std::uint32_t gridBlockRows = 32;

ARCHIPEL_VECTOR_CLONES
bool fitnessOfGridRowBlock(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                           const float* values, std::uint32_t dimension, float* fitness) {
    return fitnessOfGridRows<gridBlockRows>(evaluator, genes, values, dimension, fitness);
}

void evaluateGridRow(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                     const float* values, std::uint32_t dimension, float* fitness) {
    // The last step of the fallback: a row that fails here alone is computed from its values, so
    // one value off the grid costs the direct formula for its own row and not for its neighbours.
    if (!fitnessOfGridRows<1>(evaluator, genes, values, dimension, fitness)) {
        *fitness = problemFitness(evaluator.problem, values, dimension);
    }
}

// Rows first to last in fours, and row by row where four rows are not on the grid.
void evaluateGridRowsInFours(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                             const float* values, std::uint32_t first, std::uint32_t last,
                             std::uint32_t dimension, float* fitness) {
    // Rows 0 to 10 (last excluded) go as two fours and then rows 8 and 9 singly. The bound is
    // written first + 4 <= last because last - 4 would wrap when fewer than four rows are given.
    for (; first + 4 <= last; first += 4) {
        const std::size_t begin = std::size_t{first} * dimension;
        if (fitnessOfGridRows<4>(evaluator, &genes[begin], &values[begin], dimension,
                                 &fitness[first])) {
            continue;
        }
        for (std::uint32_t r = first; r < first + 4; ++r) {
            const std::size_t row = std::size_t{r} * dimension;
            evaluateGridRow(evaluator, &genes[row], &values[row], dimension, &fitness[r]);
        }
    }
    for (; first < last; ++first) {
        const std::size_t row = std::size_t{first} * dimension;
        evaluateGridRow(evaluator, &genes[row], &values[row], dimension, &fitness[first]);
    }
}

// A block with a row off the grid is evaluated again in fours. Only
// Schwefel's tables have lanes: its sums are float running sums like
// Rastrigin's.
void evaluateGridRows(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                      const float* values, std::uint32_t rows, std::uint32_t dimension,
                      float* fitness) {
    // The three stages share first, each going on where the one before stopped. Of 70 rows, the
    // blocks take 0 to 63, a four takes 64 to 67, and 68 and 69 go singly. Where the lanes apply,
    // fewer than 32 rows remain after them, so the second loop has nothing to do.
    std::uint32_t first = 0;
    if (smallGridApplies(evaluator.lanes, dimension)) {
        for (; first + smallGridBlockRows <= rows; first += smallGridBlockRows) {
            const std::size_t begin = std::size_t{first} * dimension;
            // The lanes also refuse a gene with bits above the grid, which addGridParts merely
            // masks. The fallback judges by the values, so such a row may still be summed from the
            // tables there.
            if (!smallGridBlockSums(evaluator.lanes, schwefelStart(dimension), &genes[begin],
                                    &values[begin], dimension, &fitness[first])) {
                // Unlike the block calls, this one takes the whole arrays and row numbers, not
                // pointers moved to the block's first row.
                evaluateGridRowsInFours(evaluator, genes, values, first, first + smallGridBlockRows,
                                        dimension, fitness);
            }
        }
    }
    for (; first + gridBlockRows <= rows; first += gridBlockRows) {
        const std::size_t begin = std::size_t{first} * dimension;
        if (!fitnessOfGridRowBlock(evaluator, &genes[begin], &values[begin], dimension,
                                   &fitness[first])) {
            evaluateGridRowsInFours(evaluator, genes, values, first, first + gridBlockRows,
                                    dimension, fitness);
        }
    }
    evaluateGridRowsInFours(evaluator, genes, values, first, rows, dimension, fitness);
}

// The up to three rows left over go through problemFitness, which for Sphere and Rosenbrock runs
// the same template with one row, so a row's bits don't depend on where it falls among the fours.
template <void (*OfRows4)(const float*, std::uint32_t, float*)>
void evaluateRowsSideBySide(const ProblemEvaluator& evaluator, const float* values,
                            std::uint32_t rows, std::uint32_t dimension, float* fitness) {
    std::uint32_t first = 0;
    for (; first + 4 <= rows; first += 4) {
        OfRows4(&values[std::size_t{first} * dimension], dimension, &fitness[first]);
    }
    for (; first < rows; ++first) {
        fitness[first] =
            problemFitness(evaluator.problem, &values[std::size_t{first} * dimension], dimension);
    }
}

}  // namespace

GridSums gridSumsOf(const ProblemEvaluator& evaluator, std::uint32_t dimension) {
    GridSums sums;
    // The lanes hold a single grid for all positions, so they can't serve bounds per variable, and
    // the dimension must be the one the evaluator was made for.
    if (!evaluator.onGridTables || evaluator.perPosition || dimension != evaluator.dimension) {
        return sums;
    }
    if (evaluator.problem.id == ProblemId::rastrigin) {
        // The result points into the evaluator, which therefore has to outlive it and stay where
        // it is.
        sums = {&evaluator.rastrigin.lanes, static_cast<float>(dimension * 10u)};
    } else if (evaluator.problem.id == ProblemId::schwefel) {
        sums = {&evaluator.lanes, schwefelStart(dimension)};
    }
    // A null lanes pointer tells the caller that the lanes can't be used, whether for the problem,
    // the CPU, the grid's size or the dimension.
    if (sums.lanes && !smallGridApplies(*sums.lanes, dimension)) sums.lanes = nullptr;
    return sums;
}

void evaluateRows(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                  const float* values, std::uint32_t rows, std::uint32_t dimension,
                  float* fitness) {
    const ProblemId id = evaluator.problem.id;
    // Griewank's cosines and the position grids are laid out for one dimension; rows of another
    // length would read the wrong entries or run past the end, so they are evaluated directly.
    const bool tables = evaluator.onGridTables && dimension == evaluator.dimension;
    if (id == ProblemId::sphere) {
        evaluateRowsSideBySide<sphereOfRows<4>>(evaluator, values, rows, dimension, fitness);
    } else if (id == ProblemId::rosenbrock) {
        evaluateRowsSideBySide<rosenbrockOfRows<4>>(evaluator, values, rows, dimension, fitness);
    } else if (tables && id == ProblemId::rastrigin && !evaluator.perPosition) {
        // This test must stay ahead of the general one below: for one domain Rastrigin's terms lie
        // in its own table, and the evaluator's valueBits are not filled.
        gridFitnessOfRows(evaluator.rastrigin, genes, values, rows, dimension, fitness);
    } else if (tables) {
        evaluateGridRows(evaluator, genes, values, rows, dimension, fitness);
    } else {
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::size_t row = std::size_t{r} * dimension;
            fitness[r] = problemFitness(evaluator.problem, &values[row], dimension);
        }
    }
}

bool decodeFromPositionGrids(const ProblemEvaluator& evaluator, const Gene* genes,
                             std::uint32_t rows, std::uint32_t dimension, float* values) {
    // On false nothing has been written, and the caller has to decode the genes some other way.
    if (!evaluator.perPosition || dimension != evaluator.dimension) return false;
    const std::uint32_t mask = evaluator.geneMask;
    const std::size_t points = std::size_t{mask} + 1;
    const std::uint32_t* valueBits = evaluator.valueBits.data();
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::size_t row = std::size_t{r} * dimension;
        for (std::uint32_t j = 0; j < dimension; ++j) {
            // The entries were made by decodeGenesInBounds, so a gene within the run's width gets
            // that function's value bit for bit. The mask keeps a gene with higher bits inside its
            // position's grid.
            values[row + j] = std::bit_cast<float>(valueBits[j * points + (genes[row + j] & mask)]);
        }
    }
    return true;
}

namespace {

// Decodes and sums in one pass: the value and its term come from the same entry, so they belong
// together by construction. Terms are added in position order through addRounded, as in
// rastriginOfGrid and schwefelOfGrid, which makes the fitness the same as theirs for these values.
template <std::uint32_t Rows>
void positionSumsOfRows(const ProblemEvaluator& evaluator, float start, const Gene* genes,
                        std::uint32_t dimension, float* values, float* fitness) {
    const std::uint32_t mask = evaluator.geneMask;
    const std::size_t points = std::size_t{mask} + 1;
    const std::uint32_t* valueBits = evaluator.valueBits.data();
    const double* terms = evaluator.terms.data();
    float sums[Rows];
    for (float& sum : sums) sum = start;
    for (std::uint32_t j = 0; j < dimension; ++j) {
        const std::size_t position = j * points;
        for (std::uint32_t r = 0; r < Rows; ++r) {
            const std::size_t k = std::size_t{r} * dimension + j;
            const std::size_t at = position + (genes[k] & mask);
            values[k] = std::bit_cast<float>(valueBits[at]);
            sums[r] = addRounded(sums[r], terms[at]);
        }
    }
    for (std::uint32_t r = 0; r < Rows; ++r) fitness[r] = sums[r];
}

ARCHIPEL_VECTOR_CLONES
void positionSumsOfRowBlock(const ProblemEvaluator& evaluator, float start, const Gene* genes,
                            std::uint32_t dimension, float* values, float* fitness) {
    positionSumsOfRows<gridBlockRows>(evaluator, start, genes, dimension, values, fitness);
}

}  // namespace

bool decodeAndSumFromPositionGrids(const ProblemEvaluator& evaluator, const Gene* genes,
                                   std::uint32_t rows, std::uint32_t dimension, float* values,
                                   float* fitness) {
    if (!evaluator.perPosition || dimension != evaluator.dimension) return false;
    float start = 0.0f;
    if (evaluator.problem.id == ProblemId::rastrigin) {
        start = static_cast<float>(dimension * 10u);
    } else if (evaluator.problem.id == ProblemId::schwefel) {
        start = schwefelStart(dimension);
    } else {
        // Ackley and Griewank need two accumulations and a closing formula, not one float running
        // sum. They leave here before values or fitness is touched, so the caller can still decode
        // and evaluate in two steps.
        return false;
    }
    std::uint32_t r = 0;
    for (; r + gridBlockRows <= rows; r += gridBlockRows) {
        const std::size_t begin = std::size_t{r} * dimension;
        positionSumsOfRowBlock(evaluator, start, &genes[begin], dimension, &values[begin],
                               &fitness[r]);
    }
    // What doesn't fill a block goes row by row: 70 rows are two blocks and six single rows. No
    // row's sum reads another's, so the split doesn't affect the results.
    for (; r < rows; ++r) {
        const std::size_t begin = std::size_t{r} * dimension;
        positionSumsOfRows<1>(evaluator, start, &genes[begin], dimension, &values[begin],
                              &fitness[r]);
    }
    return true;
}
