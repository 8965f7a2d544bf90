// Whether a node's islands fit in its memory, against fixed node figures.
#include "archipel/config/island_memory.h"

#include <gtest/gtest.h>

namespace {

// islandMemoryProblem() is given GA parameters and an invented NodeMemory, so its verdict does not
// depend on the machine; readNodeMemory() alone looks at the real node. This helper changes three
// fields of the standard parameters and leaves the rest.
GaParameters islands(std::uint32_t population, std::uint32_t dimension, Engine engine) {
    GaParameters params = makeGaParameters();
    params.populationSize = population;
    params.dimension = dimension;
    params.engine = engine;
    return params;
}

TEST(IslandMemory, IslandsThatDoNotFitTheNodeAreNamedWithTheFigures) {
    constexpr std::uint64_t gigabyte = 1000000000;
    struct Case {
        const char* name;
        GaParameters params;
        NodeMemory node;
        const char* problem;  // "" when the islands fit
    };
    // The node is given as available bytes, then processes. The total is multiplied before it is
    // rounded: an island of about 1.61 GB is shown as 1.6, and eight of them as 12.9, not 12.8.
    const Case cases[] = {
        {"default job", makeGaParameters(), {gigabyte / 10, 64}, ""},
        // 2^26 genes: 3.2 GB on a device engine, 1.6 GB on the host.
        {"largest island, one process",
         islands(65536, 1024, Engine::device),
         {4 * gigabyte, 1},
         ""},
        {"largest island, small node",
         islands(65536, 1024, Engine::device),
         {2 * gigabyte, 1},
         "--population 65536 with --dimension 1024: an island needs about 3.2 GB, but the node "
         "has 2.0 GB available; allowed:"},
        {"host engine needs less", islands(65536, 1024, Engine::host), {2 * gigabyte, 1}, ""},
        {"many processes",
         islands(65536, 1024, Engine::host),
         {12 * gigabyte, 8},
         "--population 65536 with --dimension 1024: an island needs about 1.6 GB, the 8 processes "
         "of this node 12.9 GB, but the node has 12.0 GB available; allowed:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = islandMemoryProblem(c.params, c.node);
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            // A search limited to position 0 is a prefix test, leaving the advice after "allowed:"
            // free to change.
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
        }
    }
}

TEST(IslandMemory, TheNodeReportsItsAvailableMemory) {
    const auto node = readNodeMemory();
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(node.has_value());
    EXPECT_GT(node->availableBytes, 0u);
    EXPECT_GE(node->processes, 1u);
}

}  // namespace
