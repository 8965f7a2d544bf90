// The kernel file a program reads by default: as built when absolute, beside
// the program's own executable when relative (the installed programs).
#include "common/kernel_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(DefaultKernelFile, AbsoluteAsBuiltRelativeFromTheExecutablesFolder) {
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path prefix = executable.parent_path().parent_path();
    struct Case {
        std::string configured;
        std::string expected;
    };
    const Case cases[] = {
        {"/opt/kernels/kernels.cl", "/opt/kernels/kernels.cl"},
        {"../share/archipel/kernels.cl", (prefix / "share/archipel/kernels.cl").string()},
        {"kernels.cl", (executable.parent_path() / "kernels.cl").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(defaultKernelFile(c.configured.c_str()), c.expected);
    }
}

}  // namespace
