// The median wall time of repeated runs of one step, in the unit the caller
// names (std::milli, std::micro): a median, so that a run the machine
// slowed down does not move the figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

template <typename Unit, typename Step>
double medianTime(int repeats, Step step) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto started = std::chrono::steady_clock::now();
        step();
        times.push_back(
            std::chrono::duration<double, Unit>(std::chrono::steady_clock::now() - started)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
