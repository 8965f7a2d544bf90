// archipel_fitness written in C++ without the header: a C++ name, and a
// signature in double where the contract has float.
#include <cstdint>

__attribute__((visibility("default"))) void archipel_fitness(const double* x, std::uint32_t rows,
                                                             std::uint32_t dimension,
                                                             double* values) {
    for (std::uint32_t i = 0; i < rows; ++i) values[i] = x[i * dimension];
}
