/*
 * Runs a user's Python file as an objective, reaching Python only through one entry function of a
 * support module opened with dlopen. Loading goes in a fixed order: find the entry, let it open
 * the user's file, wrap the result, then take the bounds. The first step that fails ends the load
 * with its fault and no objective. Afterwards each evaluation hands its spans to the opened file
 * and checks the values written back.
 */
#include "archipel/objective/python_objective.h"

#include <dlfcn.h>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "archipel/objective/python_file.h"

namespace {

// The module stays loaded for the life of the process: the interpreter it
// embeds, and NumPy's libraries with it, cannot be unloaded safely.
class PythonObjective final : public UserObjective {
public:
    PythonObjective(std::string path, std::uint32_t dimension, std::unique_ptr<PythonFile> loaded)
        : UserObjective(dimension), file(std::move(path)), python(std::move(loaded)) {}

    std::string evaluate(std::span<const float> x, std::span<float> values) override {
        // The values are checked only after a call without fault, so a Python error is reported as
        // itself and not as NaN values.
        const std::string fault = python->fitness(x, values);
        if (!fault.empty()) return objectiveFault(file, fault);
        return nanValueFault(file, "fitness(x)", x, values, dimension());
    }

    // Overrides the base version, which would round the rows to float first.
    std::string evaluate(std::span<const double> x, std::span<double> values) override {
        const std::string fault = python->fitnessDoubles(x, values);
        if (!fault.empty()) return objectiveFault(file, fault);
        return nanValueFault(file, "fitness(x)", x, values, dimension());
    }

    std::string takeBounds() {
        if (!python->hasBounds()) return {};
        // A bound left unwritten stays NaN, so the check below can tell it from a real one.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        VariableBounds bounds{std::vector<float>(dimension(), nan),
                              std::vector<float>(dimension(), nan)};
        const std::string fault = python->bounds(bounds.lower, bounds.upper);
        if (!fault.empty()) return objectiveFault(file, fault);
        const std::string bad =
            objectiveBoundsFault(file, "bounds(dimension)", bounds, dimension());
        // Stored only once checked: bounds() stays empty for a file without bounds and for one
        // whose bounds are refused.
        if (bad.empty()) ownBounds = std::move(bounds);
        return bad;
    }

private:
    std::string file;
    std::unique_ptr<PythonFile> python;
};

// The module's entry. Never closed: a second load of the same file takes
// the module already loaded.
OpenPythonFile pythonEntry(const std::string& pythonModule, std::string& fault) {
    void* module = dlopen(pythonModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror clears its message on returning it, so it is called once and the result kept.
        const char* reason = dlerror();
        fault = "archipel's Python support cannot be loaded: " +
                std::string(reason != nullptr ? reason : pythonModule);
        return nullptr;
    }
    void* entry = dlsym(module, openPythonFileSymbol);
    if (entry == nullptr) {
        fault = "archipel's Python support '" + pythonModule + "' has no " + openPythonFileSymbol;
        return nullptr;
    }
    return reinterpret_cast<OpenPythonFile>(entry);
}

}  // namespace

ObjectiveLoad loadPythonObjective(const std::string& path, std::uint32_t dimension,
                                  const std::string& argument, const std::string& pythonModule,
                                  const std::string& source) {
    ObjectiveLoad load;
    std::string fault;
    const OpenPythonFile open = pythonEntry(pythonModule, fault);
    if (open == nullptr) {
        load.fault = objectiveFault(path, fault);
        return load;
    }
    PythonFileLoad opened = open(path, source, dimension, argument);
    if (!opened.fault.empty()) {
        load.fault = objectiveFault(path, opened.fault);
        return load;
    }
    auto objective = std::make_unique<PythonObjective>(path, dimension, std::move(opened.file));
    load.fault = objective->takeBounds();
    // On a fault the objective is destroyed on return, which keeps load.objective null whenever
    // load.fault is set.
    if (load.fault.empty()) load.objective = std::move(objective);
    return load;
}
