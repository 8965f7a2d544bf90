// Bitwise uniform crossover on the host, the device kernel's reference.
#include "archipel/ga/crossover.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Checks that crossoverGenes keeps each bit the parents share and copies the mask's bit where they
// differ, over hand-worked cases.
TEST(CrossoverGenes, KeepsAgreedBitsAndTakesTheMaskElsewhere) {
    struct Case {
        std::uint32_t first, second, mask, child;
    };
    // Parents 1100 and 1010 differ in 0110 and share 1000, so mask 6 gives 1110, which is 14.
    const Case cases[] = {
        {12, 10, 6, 14},
        {12, 10, 0, 8},
        {12, 10, 0xffffffffu, 14},
        {5, 5, 0xffffffffu, 5},
        {0, 0xffffffffu, 0x0f0f0f0fu, 0x0f0f0f0fu},
    };
    for (const auto& c : cases) {
        Gene child = 0;
        crossoverGenes(&c.first, &c.second, &child, &c.mask, 1);
        EXPECT_EQ(child, c.child) << c.first << " x " << c.second << " under " << c.mask;
    }
}

}  // namespace
