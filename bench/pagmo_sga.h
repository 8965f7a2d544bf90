// pagmo2's simple GA on the island's default problem and budget: Rastrigin
// over 20 variables on [-5.12, 5.12], 256 individuals, 1000 generations, in
// the calling thread.
//
// The settings are the ones of pagmo::sga closest to the island's own
// operators:
// - selection "truncated" with param_s 2: every child is bred from the two
//   best individuals, as an island breeds its whole population from its two
//   parents;
// - crossover "binomial" with cr 0.5: each variable from either parent with
//   even odds, as the island's uniform crossover takes each bit where the
//   parents differ from a random mask;
// - mutation "uniform" with m 1/21: a variable redrawn within the bounds with
//   the island's odds of a gene mutating (a draw of 0 among dimension + 1);
// - reinsertion is pagmo's own (the best 256 of parents and children); the
//   island keeps its two parents as running records instead.
// pagmo's variables are continuous where the island's genes take 16 values
// each, so the two reach different fitness on the same budget.
//
// pagmo's own defaults (tournament selection, exponential crossover,
// polynomial mutation) run faster here than the settings above, so the
// benchmarks time both: a ratio is only as good as the fastest peer it is
// measured against.
#pragma once

#include <cstdint>

struct PagmoSgaRun {
    double evolveSeconds = 0;  // pagmo::algorithm::evolve alone
    double bestFitness = 0;    // the champion of the final population
};

enum class PagmoSettings { islandLike, pagmoDefaults };

// The settings' name in tables and on the command line: "island-like",
// "defaults".
const char* pagmoSettingsName(PagmoSettings settings);

// One run, seeded for both the initial population and the algorithm.
PagmoSgaRun runPagmoSga(std::uint32_t seed, PagmoSettings settings);
