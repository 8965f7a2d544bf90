// Gene encoding and the Rastrigin fitness.
//
// A chromosome is `dimension` consecutive genes, a population is `populationSize` chromosomes
// row-major (gene j of individual i at i * dimension + j). Fitness is a float; smaller is better.
#pragma once

#include <cstdint>
#include <vector>

#include "archipel/ga/gene.h"
#include "archipel/ga/grid_lanes.h"
#include "archipel/ga/operator_choice.h"

// out[i] = (point / max_int_value) * (max - min) + min, formed in double from the
// float operands and rounded to float once, where point is the grid point of
// gene i in the run's gene code (gridPointOf). No clamping.
void decodeGenes(const Gene* genes, float* out, std::uint32_t count, float min, float max,
                 float max_int_value, GeneCode code = GeneCode::binary);

// 10 n + sum(x^2 - 10 cos(6.2831853 x)), with a float running sum that is
// rounded after every term; each term is formed in double.
float rastriginFitness(const float* values, std::uint32_t count);

// One term of the sum: x^2 - 10 cos(6.2831853 x), in double.
double rastriginTerm(float x);

// Decoded values of genes 0..max_int_value lie on a grid, so their fitness
// terms can be computed once and reused, bit for bit.
// The grid has 2^geneBits points, so a gene's grid index is its low bits.
struct GridFitnessTable {
    std::vector<float> values;             // decoded value of each grid gene
    std::vector<std::uint32_t> valueBits;  // the same values' bit patterns
    std::vector<double> terms;             // rastriginTerm of each value
    std::uint32_t geneMask = 0;            // number of grid points - 1
    SmallGrid lanes;                       // the same terms for small grids
};

GridFitnessTable makeGridFitnessTable(float min, float max, float max_int_value,
                                      GeneCode code = GeneCode::binary);

// rastriginFitness of values, where values were decoded from genes. A value
// that is the table's decoding of its gene takes the stored term; any other
// (a gene off the grid, a device that decoded differently) is computed, so
// the result always equals rastriginFitness(values, count).
float gridFitness(const GridFitnessTable& table, const Gene* genes, const float* values,
                  std::uint32_t count);

// gridFitness of each of rows consecutive rows of dimension values into
// fitness. Four rows are summed side by side: each row's sum still adds its
// terms in order with the same roundings, but the rows' chains of dependent
// additions overlap.
void gridFitnessOfRows(const GridFitnessTable& table, const Gene* genes, const float* values,
                       std::uint32_t rows, std::uint32_t dimension, float* fitness);

// Each value as "%f " and a line end after each row.
void printFloatMatrix(const float* values, std::uint32_t rows, std::uint32_t cols);
