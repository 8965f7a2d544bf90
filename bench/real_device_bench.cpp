// The cost of a generation of L-SHADE (--algorithm de) at 30-D with a
// population of 540 (18 x D, the core's default), on the host engine beside
// the device's parts: trials built on the host or by the device's kernel,
// rows evaluated by the host's problemValue or the problem's double formula
// on the device. One process, the device the environment selects; the
// budget is large so that the population stays 540 throughout.
//
//   real_device_bench [generations]   (default: 60, medians of them)
//
// A generation is ask (draws and trials), evaluation and tell (selection,
// memories, archive). Ratios are to the host engine's generation, measured
// side by side in this run.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archipel/ga/problem.h"
#include "archipel/island/device_real_rows.h"
#include "archipel/strategy/lshade.h"
#include "bench/median_time.h"

namespace {

constexpr std::uint32_t dimension = 30;
constexpr std::uint32_t population = 540;

struct Layout {
    const char* name;
    bool trialsOnDevice;
    bool evaluatedOnDevice;
};

RealSearchSetup setupFor(const Problem& problem) {
    RealSearchSetup setup;
    setup.domain.lower.assign(dimension, problem.min);
    setup.domain.upper.assign(dimension, problem.max);
    setup.seed = 1;
    setup.population = population;
    setup.evaluationBudget = std::uint64_t{population} * 1000000;
    return setup;
}

// The median milliseconds of a generation, after a few to warm up.
double generationMilliseconds(const Problem& problem, const Layout& layout, DeviceRealRows& device,
                              int generations) {
    const RealSearchSetup setup = setupFor(problem);
    Lshade core(setup, LshadeSettings{});
    if (layout.trialsOnDevice) {
        core.buildTrialsWith(
            [&device](auto rows, auto archive, auto f, auto cr, const auto& picks, auto trials) {
                device.buildTrials(rows, archive, f, cr, picks, trials);
            });
    }
    std::vector<double> values;
    const auto generation = [&] {
        const std::span<const double> rows = core.ask();
        values.resize(rows.size() / dimension);
        if (layout.evaluatedOnDevice) {
            if (!device.evaluate(rows, values).empty()) std::exit(1);
        } else {
            for (std::size_t r = 0; r < values.size(); ++r) {
                values[r] = problemValue(problem, rows.data() + r * dimension, dimension);
            }
        }
        core.tell(values);
    };
    for (int warm = 0; warm < 5; ++warm) generation();
    return medianTime<std::milli>(generations, generation);
}

}  // namespace

int main(int argc, char** argv) {
    const int generations = argc > 1 ? std::atoi(argv[1]) : 60;
    const Layout layouts[] = {
        {"host engine (trials and evaluation on the host)", false, false},
        {"trials on the device, evaluation on the host", true, false},
        {"trials on the host, evaluation on the device", false, true},
        {"--engine device (trials and evaluation on the device)", true, true},
    };
    std::printf("L-SHADE generation, %u-D, population %u, median of %d generations\n\n", dimension,
                population, generations);
    for (const char* name : {"rastrigin", "rosenbrock"}) {
        const Problem& problem = *findProblem(name);
        RealDomain domain = setupFor(problem).domain;
        DeviceRealRows device;
        if (!device.open(0, nullptr, domain, {"", &problem}, "real_device_bench")) return 1;
        std::printf("%s\n", name);
        double host = 0;
        for (const Layout& layout : layouts) {
            const double ms = generationMilliseconds(problem, layout, device, generations);
            if (host == 0) host = ms;
            std::printf("  %-56s %8.3f ms  %5.2fx\n", layout.name, ms, ms / host);
        }
    }
    return 0;
}
