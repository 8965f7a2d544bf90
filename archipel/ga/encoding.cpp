#include "archipel/ga/encoding.h"

#include <cmath>
#include <cstdio>

void decodeGenes(const std::uint32_t* genes, float* out, std::uint32_t count, float min, float max,
                 float max_int_value) {
    const double width = static_cast<double>(max) - static_cast<double>(min);
    for (std::uint32_t i = 0; i < count; ++i) {
        const double quotient = static_cast<double>(genes[i]) / static_cast<double>(max_int_value);
        out[i] = static_cast<float>(quotient * width + static_cast<double>(min));
    }
}

double rastriginTerm(float value) {
    const double x = value;
    return x * x - 10.0 * std::cos(x * 6.2831853);
}

float rastriginFitness(const float* values, std::uint32_t count) {
    float sum = static_cast<float>(count * 10u);
    for (std::uint32_t i = 0; i < count; ++i) {
        sum = static_cast<float>(static_cast<double>(sum) + rastriginTerm(values[i]));
    }
    return sum;
}

GridFitnessTable makeGridFitnessTable(float min, float max, float max_int_value) {
    const auto points = static_cast<std::uint32_t>(max_int_value) + 1u;
    GridFitnessTable table;
    table.values.resize(points);
    table.terms.resize(points);
    for (std::uint32_t gene = 0; gene < points; ++gene) {
        decodeGenes(&gene, &table.values[gene], 1, min, max, max_int_value);
        table.terms[gene] = rastriginTerm(table.values[gene]);
    }
    return table;
}

float gridFitness(const GridFitnessTable& table, const std::uint32_t* genes, const float* values,
                  std::uint32_t count) {
    const auto points = static_cast<std::uint32_t>(table.values.size());
    float sum = static_cast<float>(count * 10u);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t gene = genes[i];
        const bool onGrid = gene < points && values[i] == table.values[gene];
        const double term = onGrid ? table.terms[gene] : rastriginTerm(values[i]);
        sum = static_cast<float>(static_cast<double>(sum) + term);
    }
    return sum;
}

void printFloatMatrix(const float* values, std::uint32_t rows, std::uint32_t cols) {
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t k = 0; k < cols; ++k) {
            std::printf("%f ", static_cast<double>(values[r * cols + k]));
        }
        std::printf("\n");
    }
}
