/*
 * Builds the combined program text in memory: the user's file is read, wrapped with the kernel and
 * a line directive, measured, and only then copied behind the kernels already in the buffer. Both
 * refusals come before the first write, so a false return leaves the source unchanged.
 */
#include "archipel/island/user_fitness_source.h"

#include <cstdio>
#include <cstring>

#include "archipel/ga/fitness_source.h"

namespace {

// The kernel sits before the user's text so that the prototype is what the
// user's definition is checked against.
constexpr const char* fitnessKernelText = R"(
float fitness(const global float* x, uint dimension);

// One work-item per individual.
kernel void evaluateFitness(global const float* memory, global float* fitnessValues,
                            global const uint* dimension) {
    const size_t row = get_global_id(0);
    fitnessValues[row] = fitness(memory + row * dimension[0], dimension[0]);
}
)";

}  // namespace

std::string lineDirectiveFor(const std::string& path) {
    std::string quoted = "#line 1 \"";
    for (const char c : path) {
        // Keeps the path one string literal: a\b.cl becomes a\\b.cl, and a quote inside it does
        // not end the literal early.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"\n";
}

bool appendUserFitness(KernelSource& source, const std::string& path, int rank) {
    const FitnessSource user = readFitnessSource(path);
    if (!user.fault.empty()) {
        std::fprintf(stderr, "rank %d: --fitness '%s': %s\n", rank, path.c_str(),
                     user.fault.c_str());
        return false;
    }
    // The outer newlines keep the joined text from running into a last line, on either side, that
    // has no line end.
    const std::string text =
        std::string("\n") + fitnessKernelText + lineDirectiveFor(path) + user.text + "\n";
    // The size counts the kernel and directive too; a sum equal to the capacity still fits.
    if (source.source_size + text.size() > kernelSourceCapacity) {
        std::fprintf(stderr,
                     "rank %d: --fitness '%s': too long: the island's kernels and the fitness "
                     "file together must fit in %zu bytes\n",
                     rank, path.c_str(), kernelSourceCapacity);
        return false;
    }
    // No terminating null is copied, so source_size alone marks where the text ends.
    std::memcpy(source.source_str + source.source_size, text.data(), text.size());
    source.source_size += text.size();
    // The build log's header then names both files its lines may come from.
    source.path += " with " + path;
    return true;
}

void reportUserFitnessBuildFailure(const std::string& path, int rank) {
    std::fprintf(stderr,
                 "rank %d: --fitness '%s' does not build with the island's kernels (compiler "
                 "log above, lines of '%s'); it must define float fitness(const global float* "
                 "x, uint dimension)\n",
                 rank, path.c_str(), path.c_str());
}
