// What the options read of a user's OpenCL C fitness text.
#include "archipel/ga/fitness_source.h"

#include <gtest/gtest.h>

namespace {

// Runs callsPrintf over short kernel texts to check that it finds a call to printf in code, and
// passes over comments and longer identifiers that contain the name.
TEST(KernelPrintf, CallsOutsideCommentsAreFound) {
    struct Case {
        const char* text;
        bool calls;
    };
    // Spaces may precede the parenthesis, and an unclosed block comment hides everything to the
    // end.
    const Case cases[] = {
        {"float fitness(const global float* x, uint n) { printf(\"%f\", x[0]); return 0; }", true},
        {"printf (\"spaced\");", true},
        {"// printf(\"a comment\")\nfloat f;", false},
        {"/* printf(\n\"a block\") */ float f;", false},
        {"myprintf(1); float printf_count;", false},
        {"/* unclosed comment printf(", false},
        {"x = 1; /**/ printf(\"after an empty comment\");", true},
    };
    for (const Case& c : cases) EXPECT_EQ(callsPrintf(c.text), c.calls) << c.text;
}

}  // namespace
