// Bounds of each variable: the GA searches variable j between lower[j] and
// upper[j]. A run without bounds of its own gives every variable the one
// domain --min..--max, and its decoding is then decodeGenes' bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archipel/ga/gene.h"
#include "archipel/ga/operator_choice.h"

struct VariableBounds {
    std::vector<float> lower;  // one entry per variable
    std::vector<float> upper;
};

// Every one of dimension variables between min and max.
VariableBounds sharedBounds(float min, float max, std::uint32_t dimension);

// A float as a user would write it: the shortest text that reads back as
// the same float ("5.12", "1e-05", "inf").
std::string floatText(float value);

// Empty when bounds hold dimension finite pairs with lower below upper;
// otherwise what is wrong, naming the first bad variable (counted from 1,
// as a user numbers the lines of a bounds file): "3 variables for a
// dimension of 20", "variable 2: lower bound 1 is not below upper bound 1",
// "variable 5: upper bound inf is not finite".
std::string boundsFault(const VariableBounds& bounds, std::uint32_t dimension);

struct GaParameters;

// out[i * dimension + j] = (gene / max_int_value) * (upper[j] - lower[j]) +
// lower[j] for each of rows rows of dimension genes: decodeGenes' arithmetic
// (formed in double from the float operands, rounded to float once, no
// clamping) with each variable's own bounds, of each gene's grid point under
// code (gridPointOf).
void decodeGenesInBounds(const Gene* genes, float* out, std::uint32_t rows, std::uint32_t dimension,
                         const VariableBounds& bounds, float max_int_value, GeneCode code);

// The run's decoding of rows rows of params.dimension genes: each
// variable's bounds when the run has them (params.bounds), else
// decodeGenes over the one domain params.min..params.max, as every run
// without bounds decodes; genes read in the run's gene code
// (params.operators.geneCode). Host breeders, the initial population, migrants,
// the server and the records all decode through it.
void decodeRows(const GaParameters& params, const Gene* genes, float* out, std::uint32_t rows);

// The genes of the grid point nearest each of row's params.dimension values,
// within each variable's bounds (params.bounds, else params.min..params.max)
// and in the run's gene code: how a GA island takes a real row. A value
// beyond a bound (or not a number) takes the bound's point (the lower's).
void nearestGenes(const GaParameters& params, const double* row, Gene* genes);
