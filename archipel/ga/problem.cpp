#include "archipel/ga/problem.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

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
    const double x = value;
    return x * x;
}

double schwefelTerm(float value) {
    const double x = value;
    return -(x * std::sin(std::sqrt(std::fabs(x))));
}

double rosenbrockTerm(float value, float next) {
    const double x = value;
    const double y = next;
    const double valley = y - x * x;
    const double slope = 1.0 - x;
    return 100.0 * valley * valley + slope * slope;
}

double ackleyCosine(float value) {
    return std::cos(2.0 * std::numbers::pi * static_cast<double>(value));
}

double griewankCosine(float value, std::uint32_t position) {
    return std::cos(static_cast<double>(value) / std::sqrt(static_cast<double>(position) + 1.0));
}

float addRounded(float sum, double term) {
    return static_cast<float>(static_cast<double>(sum) + term);
}

float schwefelStart(std::uint32_t count) {
    return static_cast<float>(418.9829 * static_cast<double>(count));
}

// Written as 20 (1 - exp(...)) + (e - exp(...)), the textbook formula
// regrouped so that its two constant pairs cancel before they meet the
// small terms: the optimum then gives exactly 0, not the rounding noise of
// -20 - e + 20 + e.
float ackleyOfSums(double squares, double cosines, std::uint32_t count) {
    if (count == 0) return 0.0f;
    const double n = count;
    const double spread = 20.0 * (1.0 - std::exp(-0.2 * std::sqrt(squares / n)));
    const double waves = std::numbers::e - std::exp(cosines / n);
    return static_cast<float>(spread + waves);
}

float griewankOfParts(double squares, double cosines) {
    return static_cast<float>(1.0 + squares / 4000.0 - cosines);
}

float sphereFitness(const float* values, std::uint32_t count) {
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) sum = addRounded(sum, square(values[i]));
    return sum;
}

// One variable forms no pair, so the sum is empty; x - x keeps it NaN for a
// NaN (or infinite) variable, as every other problem's value is.
float rosenbrockFitness(const float* values, std::uint32_t count) {
    if (count == 1) return values[0] - values[0];
    float sum = 0.0f;
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        sum = addRounded(sum, rosenbrockTerm(values[i], values[i + 1]));
    }
    return sum;
}

float ackleyFitness(const float* values, std::uint32_t count) {
    double squares = 0.0;
    double cosines = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        squares += square(values[i]);
        cosines += ackleyCosine(values[i]);
    }
    return ackleyOfSums(squares, cosines, count);
}

float griewankFitness(const float* values, std::uint32_t count) {
    double squares = 0.0;
    double cosines = 1.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        squares += square(values[i]);
        cosines *= griewankCosine(values[i], i);
    }
    return griewankOfParts(squares, cosines);
}

float schwefelFitness(const float* values, std::uint32_t count) {
    float sum = schwefelStart(count);
    for (std::uint32_t i = 0; i < count; ++i) sum = addRounded(sum, schwefelTerm(values[i]));
    return sum;
}

}  // namespace

std::span<const Problem> builtInProblems() { return problems; }

const Problem& defaultProblem() { return problems[0]; }

const Problem* findProblem(std::string_view name) {
    for (const Problem& problem : problems) {
        if (name == problem.name) return &problem;
    }
    return nullptr;
}

std::string problemNames(std::string_view separator) {
    std::string names;
    for (const Problem& problem : problems) {
        if (!names.empty()) names += separator;
        names += problem.name;
    }
    return names;
}

float problemFitness(const Problem& problem, const float* values, std::uint32_t count) {
    switch (problem.id) {
        case ProblemId::rastrigin: return rastriginFitness(values, count);
        case ProblemId::sphere: return sphereFitness(values, count);
        case ProblemId::rosenbrock: return rosenbrockFitness(values, count);
        case ProblemId::ackley: return ackleyFitness(values, count);
        case ProblemId::griewank: return griewankFitness(values, count);
        case ProblemId::schwefel: return schwefelFitness(values, count);
    }
    return std::numeric_limits<float>::quiet_NaN();
}

namespace {

// Rosenbrock's pair table has 2^(2 geneBits) entries: 4096 at 6 bits.
constexpr std::uint32_t maxPairTableBits = 6;
// Griewank's cosine table has dimension x 2^geneBits entries (512 KiB here).
constexpr std::size_t maxCosineTableEntries = std::size_t{1} << 16;
constexpr std::uint32_t maxGeneBits = 16;

// The geneBits whose 2^geneBits - 1 is max_int_value, or 0 when there is none.
std::uint32_t geneBitsOf(float max_int_value) {
    for (std::uint32_t bits = 1; bits <= maxGeneBits; ++bits) {
        if (max_int_value == static_cast<float>((1u << bits) - 1u)) return bits;
    }
    return 0;
}

std::vector<double> tabled(const std::vector<float>& grid, double (*part)(float)) {
    std::vector<double> table(grid.size());
    for (std::size_t gene = 0; gene < grid.size(); ++gene) table[gene] = part(grid[gene]);
    return table;
}

std::vector<double> rosenbrockPairTable(const std::vector<float>& grid) {
    std::vector<double> table;
    table.reserve(grid.size() * grid.size());
    for (float value : grid) {
        for (float next : grid) table.push_back(rosenbrockTerm(value, next));
    }
    return table;
}

std::vector<double> griewankCosineTable(const std::vector<float>& grid, std::uint32_t dimension) {
    std::vector<double> table;
    table.reserve(grid.size() * dimension);
    for (std::uint32_t position = 0; position < dimension; ++position) {
        for (float value : grid) table.push_back(griewankCosine(value, position));
    }
    return table;
}

void tableProblemParts(ProblemEvaluator& evaluator, const std::vector<float>& grid) {
    switch (evaluator.problem.id) {
        case ProblemId::rastrigin: break;
        case ProblemId::sphere: evaluator.squares = tabled(grid, square); break;
        case ProblemId::rosenbrock:
            if (evaluator.geneBits <= maxPairTableBits) {
                evaluator.pairTerms = rosenbrockPairTable(grid);
            } else {
                evaluator.onGridTables = false;
            }
            break;
        case ProblemId::ackley:
            evaluator.squares = tabled(grid, square);
            evaluator.terms = tabled(grid, ackleyCosine);
            break;
        case ProblemId::griewank:
            evaluator.squares = tabled(grid, square);
            if (grid.size() * evaluator.dimension <= maxCosineTableEntries) {
                evaluator.cosines = griewankCosineTable(grid, evaluator.dimension);
            }
            break;
        case ProblemId::schwefel: evaluator.terms = tabled(grid, schwefelTerm); break;
    }
}

}  // namespace

ProblemEvaluator makeProblemEvaluator(const Problem& problem, float min, float max,
                                      float max_int_value, std::uint32_t dimension) {
    ProblemEvaluator evaluator;
    evaluator.problem = problem;
    evaluator.dimension = dimension;
    evaluator.geneBits = geneBitsOf(max_int_value);
    if (evaluator.geneBits == 0) return evaluator;
    evaluator.onGridTables = true;
    if (problem.id == ProblemId::rastrigin) {
        evaluator.rastrigin = makeGridFitnessTable(min, max, max_int_value);
        return evaluator;
    }
    const std::uint32_t points = 1u << evaluator.geneBits;
    std::vector<float> grid(points);
    evaluator.valueBits.resize(points);
    evaluator.geneMask = points - 1;
    for (std::uint32_t gene = 0; gene < points; ++gene) {
        decodeGenes(&gene, &grid[gene], 1, min, max, max_int_value);
        evaluator.valueBits[gene] = std::bit_cast<std::uint32_t>(grid[gene]);
    }
    tableProblemParts(evaluator, grid);
    return evaluator;
}

namespace {

// Whether every gene lies on the grid and every value is its gene's grid
// value, bit for bit: only then may the row take its parts from the tables.
bool rowOnGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes, const float* values,
               std::uint32_t dimension) {
    std::uint32_t offGrid = 0;
    for (std::uint32_t j = 0; j < dimension; ++j) {
        const std::uint32_t gene = genes[j] & evaluator.geneMask;
        offGrid |= (genes[j] ^ gene) |
                   (std::bit_cast<std::uint32_t>(values[j]) ^ evaluator.valueBits[gene]);
    }
    return offGrid == 0;
}

float sphereOfGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                   std::uint32_t dimension) {
    float sum = 0.0f;
    for (std::uint32_t j = 0; j < dimension; ++j) sum = addRounded(sum, evaluator.squares[genes[j]]);
    return sum;
}

float rosenbrockOfGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                       const float* values, std::uint32_t dimension) {
    if (dimension == 1) return rosenbrockFitness(values, dimension);
    float sum = 0.0f;
    for (std::uint32_t j = 0; j + 1 < dimension; ++j) {
        const std::uint32_t pair = (genes[j] << evaluator.geneBits) | genes[j + 1];
        sum = addRounded(sum, evaluator.pairTerms[pair]);
    }
    return sum;
}

float ackleyOfGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                   std::uint32_t dimension) {
    double squares = 0.0;
    double cosines = 0.0;
    for (std::uint32_t j = 0; j < dimension; ++j) {
        squares += evaluator.squares[genes[j]];
        cosines += evaluator.terms[genes[j]];
    }
    return ackleyOfSums(squares, cosines, dimension);
}

float griewankOfGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                     const float* values, std::uint32_t dimension) {
    double squares = 0.0;
    double cosines = 1.0;
    const std::size_t points = evaluator.squares.size();
    const bool tabledCosines = !evaluator.cosines.empty();
    for (std::uint32_t j = 0; j < dimension; ++j) {
        squares += evaluator.squares[genes[j]];
        cosines *= tabledCosines ? evaluator.cosines[j * points + genes[j]]
                                 : griewankCosine(values[j], j);
    }
    return griewankOfParts(squares, cosines);
}

float schwefelOfGrid(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                     std::uint32_t dimension) {
    float sum = schwefelStart(dimension);
    for (std::uint32_t j = 0; j < dimension; ++j) sum = addRounded(sum, evaluator.terms[genes[j]]);
    return sum;
}

// A row whose genes and values rowOnGrid accepted.
float fitnessOfGridRow(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                       const float* values, std::uint32_t dimension) {
    switch (evaluator.problem.id) {
        case ProblemId::rastrigin: return rastriginFitness(values, dimension);
        case ProblemId::sphere: return sphereOfGrid(evaluator, genes, dimension);
        case ProblemId::rosenbrock: return rosenbrockOfGrid(evaluator, genes, values, dimension);
        case ProblemId::ackley: return ackleyOfGrid(evaluator, genes, dimension);
        case ProblemId::griewank: return griewankOfGrid(evaluator, genes, values, dimension);
        case ProblemId::schwefel: return schwefelOfGrid(evaluator, genes, dimension);
    }
    return std::numeric_limits<float>::quiet_NaN();
}

}  // namespace

void evaluateRows(const ProblemEvaluator& evaluator, const std::uint32_t* genes,
                  const float* values, std::uint32_t rows, std::uint32_t dimension,
                  float* fitness) {
    const bool tables = evaluator.onGridTables && dimension == evaluator.dimension;
    if (tables && evaluator.problem.id == ProblemId::rastrigin) {
        gridFitnessOfRows(evaluator.rastrigin, genes, values, rows, dimension, fitness);
        return;
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::size_t row = std::size_t{r} * dimension;
        const bool onGrid = tables && rowOnGrid(evaluator, &genes[row], &values[row], dimension);
        fitness[r] = onGrid ? fitnessOfGridRow(evaluator, &genes[row], &values[row], dimension)
                            : problemFitness(evaluator.problem, &values[row], dimension);
    }
}
