// The symbolic names that every OpenCL diagnostic carries.
#include "common/cl_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClStatusName, NamesCodesAcrossTheTableAndRejectsTheGaps) {
    struct Case {
        cl_int status;
        std::string name;
    };
    // The rows sit at the edges of the ranges: -19 and -30 enclose a gap, so -20 and -29 must be
    // unknown, and -69 lies just past -68. The code -1001 comes from an extension, far outside the
    // core range, and has a name all the same.
    const Case cases[] = {
        {0, "CL_SUCCESS"},
        {-1, "CL_DEVICE_NOT_FOUND"},
        {-11, "CL_BUILD_PROGRAM_FAILURE"},
        {-19, "CL_KERNEL_ARG_INFO_NOT_AVAILABLE"},
        {-30, "CL_INVALID_VALUE"},
        {-46, "CL_INVALID_KERNEL_NAME"},
        {-68, "CL_INVALID_DEVICE_PARTITION_COUNT"},
        {-1001, "CL_PLATFORM_NOT_FOUND_KHR"},
        // Between and beyond the defined ranges.
        {-20, "unknown OpenCL status"},
        {-29, "unknown OpenCL status"},
        {-69, "unknown OpenCL status"},
        {1, "unknown OpenCL status"},
    };
    for (const Case& c : cases) EXPECT_EQ(clStatusName(c.status), c.name) << "status " << c.status;
}

}  // namespace
