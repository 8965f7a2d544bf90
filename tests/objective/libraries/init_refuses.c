/* Refuses every argument but "yes", with a reason. */
#include <archipel/objective.h>
#include <string.h>

int archipel_init(uint32_t dimension, const char* argument) {
    (void)dimension;
    /* Only an exact match gives 0; "no" gives 7, the status that the loader reports together with
       the text from archipel_last_error. */
    return strcmp(argument, "yes") == 0 ? 0 : 7;
}

const char* archipel_last_error(void) {
    return "the argument must be yes";
}

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) values[i] = x[i * dimension];
}
