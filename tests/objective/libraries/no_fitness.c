/* Defines a function, but not the one the contract needs. */
#include <stdint.h>

__attribute__((visibility("default"))) float fitness(const float* x, uint32_t dimension) {
    return dimension > 0 ? x[0] : 0.0f;
}
