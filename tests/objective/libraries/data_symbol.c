/* archipel_fitness as data, not a function. */
__attribute__((visibility("default"))) float archipel_fitness[4] = {1.0f, 2.0f, 3.0f, 4.0f};
