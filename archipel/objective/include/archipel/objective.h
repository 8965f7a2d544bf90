/* archipel/objective.h: the contract of an objective in a shared library.
 *
 * archipel --fitness FILE.so loads FILE.so in every process that evaluates
 * (dlopen with RTLD_NOW | RTLD_LOCAL) and calls the functions below by their
 * C names. Include this header in the file that defines them: it gives them
 * C linkage and public visibility, and a definition with another signature
 * is then a compile error in your file instead of a crash in the job.
 *
 *   archipel_fitness  required. Evaluates a batch: x holds rows individuals
 *                     of dimension values each, row-major (variable j of row
 *                     i at x[i * dimension + j]); write one value per row
 *                     into values[0..rows-1]. Smaller is better. A NaN or
 *                     -INFINITY value ends the job with an error naming the
 *                     row, as does exit() during the call; return
 *                     INFINITY for a point that must never win. The call
 *                     holds no lock: it may use threads of its own. x and
 *                     values are valid only during the call.
 *
 *   archipel_fitness_f64  the same in double precision: x and values are
 *                     doubles. Define archipel_fitness, this one or both. A
 *                     real-valued strategy (--algorithm de) calls this one
 *                     when it is there, and otherwise archipel_fitness with
 *                     x rounded to float; the GA calls archipel_fitness when
 *                     it is there, and otherwise this one with x widened.
 *
 *   archipel_init     optional. Called once per process, before any other
 *                     call, with the run's dimension and the text of
 *                     --fitness-argument ("" without it). Return 0 to accept;
 *                     anything else refuses the run, which ends with status 2
 *                     and the reason archipel_last_error gives.
 *
 *   archipel_last_error  optional. The reason of the last refusal, as one
 *                     line without a line end (NULL or "" for none). The text
 *                     must stay valid until the next call into the library.
 *
 *   archipel_bounds   optional. Writes the lower and upper bound of each of
 *                     the dimension variables (lower[j] < upper[j], both
 *                     finite) and returns 0; anything else refuses, as for
 *                     archipel_init. The GA searches each variable between
 *                     its bounds; without this function, --bounds FILE or
 *                     --min/--max give them. Called after archipel_init.
 *
 * The calls of one process come from one thread, one at a time.
 */
#ifndef ARCHIPEL_OBJECTIVE_H
#define ARCHIPEL_OBJECTIVE_H

#include <stdint.h>

#if defined(_WIN32)
#define ARCHIPEL_OBJECTIVE_EXPORT __declspec(dllexport)
#else
#define ARCHIPEL_OBJECTIVE_EXPORT __attribute__((visibility("default")))
#endif

/* The version of this contract; a later one keeps these functions. Version 2
 * added archipel_fitness_f64. */
#define ARCHIPEL_OBJECTIVE_VERSION 2

#ifdef __cplusplus
extern "C" {
#endif

ARCHIPEL_OBJECTIVE_EXPORT void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension,
                                                float* values);

ARCHIPEL_OBJECTIVE_EXPORT void archipel_fitness_f64(const double* x, uint32_t rows,
                                                    uint32_t dimension, double* values);
ARCHIPEL_OBJECTIVE_EXPORT int archipel_init(uint32_t dimension, const char* argument);

ARCHIPEL_OBJECTIVE_EXPORT const char* archipel_last_error(void);

ARCHIPEL_OBJECTIVE_EXPORT int archipel_bounds(uint32_t dimension, float* lower, float* upper);

#ifdef __cplusplus
}
#endif

#endif /* ARCHIPEL_OBJECTIVE_H */
