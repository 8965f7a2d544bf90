// An objective in a shared library (--fitness FILE.so) that follows the
// contract of archipel/objective.h, loaded with dlopen in the process that
// evaluates it.
#pragma once

#include <cstdint>
#include <string>

#include "archipel/objective/user_objective.h"

// Loads path (RTLD_NOW | RTLD_LOCAL: every symbol it needs is resolved now,
// and none of its own is shown to later libraries), finds its functions,
// calls archipel_init with dimension and argument and takes archipel_bounds'
// bounds. Each failure is one fault naming the file: it cannot be opened,
// is not a shared library, needs a symbol or library that is missing,
// defines no archipel_fitness (or defines it under a C++ name, with the
// signature it has), defines a contract name that is not a function, or its
// archipel_init or archipel_bounds refuses (with archipel_last_error's reason).
// The library is loaded from a copy in memory of its bytes; comparedContent,
// when given, is what the job's ranks compared of it (sharedLibraryContent),
// and a copy of other bytes is refused.
ObjectiveLoad loadSharedObjective(const std::string& path, std::uint32_t dimension,
                                  const std::string& argument,
                                  const std::string& comparedContent = {});
