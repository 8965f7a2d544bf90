// Every breeder under every operator: islands of the standard device
// sequence, the fused one and the host engine run side by side from one seed
// on the real OpenCL driver, for a table of operator combinations, and must
// breed the same populations and leave the generator in the same place
// every generation.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/operator_choice.h"
#include "tests/island/side_by_side.h"

namespace {

struct Combination {
    GeneCode geneCode;
    MutationPattern pattern;
    MutationKind mutation;
    std::optional<double> rate;
    CrossoverKind crossover;
    std::uint32_t geneBits;
    const char* problem;
};

void PrintTo(const Combination& c, std::ostream* out) {
    *out << choiceName(c.geneCode) << ", " << choiceName(c.pattern) << " " << choiceName(c.mutation)
         << ", rate " << (c.rate ? std::to_string(*c.rate) : std::string("default")) << ", "
         << choiceName(c.crossover) << " crossover, " << c.problem << " at " << c.geneBits
         << " bits";
}

GaParameters parametersOf(const Combination& c, Engine engine, DeviceSequence sequence) {
    GaParameters params = problemParameters(c.problem, c.geneBits);
    params.dimension = 30;
    params.populationSize = 64;
    params.operators = {c.geneCode, c.pattern, c.mutation, c.rate, c.crossover};
    params.engine = engine;
    params.deviceSequence = sequence;
    return params;
}

class OperatorsSideBySide : public testing::TestWithParam<Combination> {};

TEST_P(OperatorsSideBySide, EveryBreederBreedsTheSamePopulations) {
    const GaParameters standard =
        parametersOf(GetParam(), Engine::device, DeviceSequence::standard);
    const GaParameters fused = parametersOf(GetParam(), Engine::device, DeviceSequence::fused);
    const GaParameters host = parametersOf(GetParam(), Engine::host, DeviceSequence::standard);
    {
        SCOPED_TRACE("fused against standard");
        EXPECT_GT(evolveSideBySide({standard, ARCHIPEL_KERNEL_FILE}, {fused, ARCHIPEL_KERNEL_FILE},
                                   20261225, 120),
                  1u);
    }
    {
        SCOPED_TRACE("host against standard");
        EXPECT_GT(evolveSideBySide({standard, ARCHIPEL_KERNEL_FILE},
                                   {host, "/nonexistent/kernels.cl"}, 20261225, 120),
                  1u);
    }
}

using G = GeneCode;
using P = MutationPattern;
using M = MutationKind;
using C = CrossoverKind;

// Each operator alone, the preset's combination, and mixes at the widths
// where a mutation word's encoding is tightest (2 bits: a flip and a reset
// often agree; 16 bits: a drawn pattern may be 0xffff, the hashed word's
// value), and a rate at which every gene mutates.
const Combination combinations[] = {
    {G::gray, P::hashed, M::reset, {}, C::mask, 10, "rastrigin"},
    {G::binary, P::random, M::reset, {}, C::mask, 10, "schwefel"},
    {G::binary, P::hashed, M::flip, {}, C::mask, 4, "rastrigin"},
    {G::binary, P::hashed, M::mixed, {}, C::mask, 10, "ackley"},
    {G::binary, P::hashed, M::reset, 0.1, C::mask, 10, "rastrigin"},
    {G::binary, P::hashed, M::reset, {}, C::uniform, 10, "sphere"},
    {G::gray, P::random, M::mixed, {}, C::mask, 10, "rastrigin"},
    {G::gray, P::random, M::mixed, 0.02, C::uniform, 16, "schwefel"},
    {G::gray, P::hashed, M::mixed, 0.5, C::uniform, 16, "griewank"},
    {G::binary, P::random, M::flip, 0.25, C::mask, 2, "rosenbrock"},
    {G::binary, P::random, M::reset, 1.0, C::mask, 10, "sphere"},
    {G::gray, P::hashed, M::mixed, {}, C::mask, 2, "rastrigin"},
};

INSTANTIATE_TEST_SUITE_P(Combinations, OperatorsSideBySide, testing::ValuesIn(combinations));

}  // namespace
