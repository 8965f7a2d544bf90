/*
 * Turns genes into floats and scores rows of them, either term by term or from a table of
 * precomputed terms. The table has to be built first, with the same min, max and max_int_value
 * that decoded the values; otherwise lookups miss and the terms are computed. gridFitnessOfRows
 * tries whole blocks of rows and falls back to fours, then to single rows, where a value is not
 * its gene's grid value. The sums here start at ten times the dimension and round to float after
 * each term, so falling back does not change a result.
 */
#include "archipel/ga/encoding.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "archipel/ga/vector_clones.h"
#include "archipel/kernels/operators.h"

void decodeGenes(const Gene* genes, float* out, std::uint32_t count, float min, float max,
                 float max_int_value) {
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = decodeGene(genes[i], min, max, max_int_value);
}

double rastriginTerm(float value) {
    const double x = value;
    return x * x - 10.0 * std::cos(x * 6.2831853);
}

float rastriginFitness(const float* values, std::uint32_t count) {
    float sum = static_cast<float>(count * 10u);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Float addition depends on order, so the sequence of terms and the rounding after each
        // are part of the result, and the table sums below repeat both. Two values of 0 take the
        // sum from 20 to 10 to 0.
        sum = static_cast<float>(static_cast<double>(sum) + rastriginTerm(values[i]));
    }
    return sum;
}

namespace {

// Comparing bit patterns as integers lets the block loops gather mismatches with OR instead of
// branching on each value.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

GridFitnessTable makeGridFitnessTable(float min, float max, float max_int_value) {
    const auto points = static_cast<std::uint32_t>(max_int_value) + 1u;
    GridFitnessTable table;
    table.values.resize(points);
    table.valueBits.resize(points);
    table.terms.resize(points);
    // Works as a mask only when points is a power of two: max_int_value 7 gives 8 points and mask
    // 7, so a masked gene is always a valid index.
    table.geneMask = points - 1;
    for (Gene gene = 0; gene < points; ++gene) {
        decodeGenes(&gene, &table.values[gene], 1, min, max, max_int_value);
        table.valueBits[gene] = bitsOf(table.values[gene]);
        table.terms[gene] = rastriginTerm(table.values[gene]);
    }
    table.lanes = makeSmallGrid(table.terms, table.valueBits);
    return table;
}

namespace {

double gridTerm(const GridFitnessTable& table, Gene gene, float value) {
    // The size test must come first, as a gene past the grid has no entry. A value of -0.0 equals
    // a stored 0.0 here, which is harmless because both give the same term.
    const bool onGrid = gene < table.values.size() && value == table.values[gene];
    return onGrid ? table.terms[gene] : rastriginTerm(value);
}

}  // namespace

float gridFitness(const GridFitnessTable& table, const Gene* genes, const float* values,
                  std::uint32_t count) {
    float sum = static_cast<float>(count * 10u);
    for (std::uint32_t i = 0; i < count; ++i) {
        sum = static_cast<float>(static_cast<double>(sum) + gridTerm(table, genes[i], values[i]));
    }
    return sum;
}

namespace {

// Four rows summed side by side from the table, with a check that every value
// is its gene's grid value (bit for bit) folded into the same loop, where it
// costs little next to the four chains of dependent additions. Returns false,
// with nothing written, when some value is off the grid.
bool gridFitnessOfFourRows(const GridFitnessTable& table, const Gene* genes, const float* values,
                           std::uint32_t dimension, float* fitness) {
    const std::uint32_t mask = table.geneMask;
    const std::uint32_t* valueBits = table.valueBits.data();
    const double* terms = table.terms.data();
    const Gene* row[4] = {genes, genes + dimension, genes + 2 * dimension, genes + 3 * dimension};
    float sums[4];
    for (float& sum : sums) sum = static_cast<float>(dimension * 10u);
    std::uint32_t offGrid = 0;
    for (std::uint32_t j = 0; j < dimension; ++j) {
        for (std::uint32_t r = 0; r < 4; ++r) {
            const Gene gene = row[r][j] & mask;
            // Becomes nonzero when a gene has bits above the mask or a value's bits differ from
            // the table's. With mask 7, gene 9 reads entry 1 and leaves 9 ^ 1 = 8, so a wrong term
            // is added, but the sums are then discarded.
            offGrid |= (row[r][j] ^ gene) | (bitsOf(values[r * dimension + j]) ^ valueBits[gene]);
            sums[r] = static_cast<float>(static_cast<double>(sums[r]) + terms[gene]);
        }
    }
    if (offGrid != 0) return false;
    for (std::uint32_t r = 0; r < 4; ++r) fitness[r] = sums[r];
    return true;
}

// A block of rows summed in vector lanes, one row per lane, with the same
// check as gridFitnessOfFourRows: enough rows that the lanes' chains of
// additions, one term per step, keep the vector units busy.
constexpr std::uint32_t gridBlockRows = 32;

// Reads 32 full rows, and fitness must not overlap genes or values, as __restrict promises.
ARCHIPEL_VECTOR_CLONES
bool gridFitnessOfRowBlock(const GridFitnessTable& table, const Gene* __restrict genes,
                           const float* __restrict values, std::uint32_t dimension,
                           float* __restrict fitness) {
    const std::uint32_t mask = table.geneMask;
    const std::uint32_t* valueBits = table.valueBits.data();
    const double* terms = table.terms.data();
    float sums[gridBlockRows];
    for (float& sum : sums) sum = static_cast<float>(dimension * 10u);
    std::uint32_t offGrid = 0;
    for (std::size_t j = 0; j < dimension; ++j) {
        // Rows form the inner loop because the 32 sums do not depend on each other within a step,
        // while each row still receives its terms in gene order.
        for (std::size_t r = 0; r < gridBlockRows; ++r) {
            const std::size_t k = r * dimension + j;
            const Gene gene = genes[k] & mask;
            offGrid |= (genes[k] ^ gene) | (bitsOf(values[k]) ^ valueBits[gene]);
            sums[r] = static_cast<float>(static_cast<double>(sums[r]) + terms[gene]);
        }
    }
    if (offGrid != 0) return false;
    for (std::uint32_t r = 0; r < gridBlockRows; ++r) fitness[r] = sums[r];
    return true;
}

// Rows first to last in fours, and row by row where four rows are not on the grid.
void gridFitnessInFours(const GridFitnessTable& table, const Gene* genes, const float* values,
                        std::uint32_t first, std::uint32_t last, std::uint32_t dimension,
                        float* fitness) {
    for (; first + 4 <= last; first += 4) {
        const std::size_t begin = std::size_t{first} * dimension;
        if (gridFitnessOfFourRows(table, &genes[begin], &values[begin], dimension,
                                  &fitness[first])) {
            continue;
        }
        // One mismatch rejects all four rows, but gridTerm computes only the values that miss and
        // still looks up the others.
        for (std::uint32_t r = first; r < first + 4; ++r) {
            const std::size_t row = std::size_t{r} * dimension;
            fitness[r] = gridFitness(table, &genes[row], &values[row], dimension);
        }
    }
    // At most three rows are left here.
    for (; first < last; ++first) {
        const std::size_t row = std::size_t{first} * dimension;
        fitness[first] = gridFitness(table, &genes[row], &values[row], dimension);
    }
}

}  // namespace

// A block with a row off the grid is evaluated again in fours.
void gridFitnessOfRows(const GridFitnessTable& table, const Gene* genes, const float* values,
                       std::uint32_t rows, std::uint32_t dimension, float* fitness) {
    std::uint32_t first = 0;
    if (smallGridApplies(table.lanes, dimension)) {
        const auto start = static_cast<float>(dimension * 10u);
        for (; first + smallGridBlockRows <= rows; first += smallGridBlockRows) {
            const std::size_t begin = std::size_t{first} * dimension;
            if (!smallGridBlockSums(table.lanes, start, &genes[begin], &values[begin], dimension,
                                    &fitness[first])) {
                gridFitnessInFours(table, genes, values, first, first + smallGridBlockRows,
                                   dimension, fitness);
            }
        }
    }
    // Continues after the last small-grid block, if there were any. Starting from row 0, 70 rows
    // make two blocks of 32, then one group of four (64 to 67), then rows 68 and 69 singly.
    for (; first + gridBlockRows <= rows; first += gridBlockRows) {
        const std::size_t begin = std::size_t{first} * dimension;
        if (!gridFitnessOfRowBlock(table, &genes[begin], &values[begin], dimension,
                                   &fitness[first])) {
            gridFitnessInFours(table, genes, values, first, first + gridBlockRows, dimension,
                               fitness);
        }
    }
    gridFitnessInFours(table, genes, values, first, rows, dimension, fitness);
}

void printFloatMatrix(const float* values, std::uint32_t rows, std::uint32_t cols) {
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t k = 0; k < cols; ++k) {
            std::printf("%f ", static_cast<double>(values[r * cols + k]));
        }
        std::printf("\n");
    }
}
