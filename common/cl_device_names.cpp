/*
 * Asks OpenCL for the names of an opened device and its platform. queryDeviceNames wraps each
 * query in a lambda that fixes the object and the parameter, and queryName runs that lambda twice,
 * for the size and for the value. The two names are fetched independently, so a failure of one is
 * reported with the rank and leaves the other intact.
 */
#include "common/cl_device_names.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/cl_status.h"

namespace {

void reportNameQuery(int rank, const char* call, cl_int status) {
    std::fprintf(stderr, "rank %d: %s: %s (%d); the name is left empty\n", rank, call,
                 clStatusName(status), status);
}

// Both queries take the size first and then the value, which ends in a zero
// byte that the size counts.
template <typename Query>
std::string queryName(int rank, const char* call, Query query) {
    std::size_t size = 0;
    cl_int status = query(0, nullptr, &size);
    if (status == CL_SUCCESS && size > 0) {
        std::vector<char> value(size);
        status = query(size, value.data(), nullptr);
        // strnlen stops at the terminator, or at size if a value came without one.
        if (status == CL_SUCCESS) return std::string(value.data(), strnlen(value.data(), size));
    }
    reportNameQuery(rank, call, status);
    return {};
}

}  // namespace

ClDeviceNames queryDeviceNames(const ClDevice& device) {
    ClDeviceNames names;
    names.platform = queryName(
        device.rank, "clGetPlatformInfo", [&](std::size_t size, void* value, std::size_t* sizeOut) {
            return clGetPlatformInfo(device.platform, CL_PLATFORM_NAME, size, value, sizeOut);
        });
    names.device = queryName(
        device.rank, "clGetDeviceInfo", [&](std::size_t size, void* value, std::size_t* sizeOut) {
            return clGetDeviceInfo(device.device_id, CL_DEVICE_NAME, size, value, sizeOut);
        });
    return names;
}
