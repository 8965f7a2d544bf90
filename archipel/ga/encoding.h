// Gene encoding and the Rastrigin fitness.
//
// A gene is an unsigned 32-bit integer, a chromosome is `dimension`
// consecutive genes, a population is `populationSize` chromosomes row-major
// (gene j of individual i at i * dimension + j). Fitness is a float; smaller
// is better.
#pragma once

#include <cstdint>

// out[i] = (gene / max_int_value) * (max - min) + min, formed in double from the
// float operands and rounded to float once. No clamping.
void decodeGenes(const std::uint32_t* genes, float* out, std::uint32_t count, float min, float max,
                 float max_int_value);

// 10 n + sum(x^2 - 10 cos(6.2831853 x)), with a float running sum that is
// rounded after every term; each term is formed in double.
float rastriginFitness(const float* values, std::uint32_t count);

// Each value as "%f " and a line end after each row.
void printFloatMatrix(const float* values, std::uint32_t rows, std::uint32_t cols);
