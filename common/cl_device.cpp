/*
 * Carries one process's OpenCL work from reading kernel text to the final releases. The usual path
 * is loadKernelSource, openClDevice, buildKernels, then closeClDevice, with ClDevice passed along
 * as the shared state. OpenCL statuses on that path go to checkCl, which sets the device's failed
 * mark and never clears it, so a caller may test the mark once after several steps. File errors
 * and platform name queries are reported without touching that mark, and a source that could not
 * be read shows in its own loaded flag.
 */
#include "common/cl_device.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cl_status.h"
#include "common/device_inventory.h"
#include "common/driver_settings.h"
#include "common/process_rank.h"

namespace {

// Takes the error number as an argument so that errno is read at the call, before the printing
// done here can change it. The rank comes from processRank() because no ClDevice is at hand while
// a file is being read.
void reportUnreadableSource(const char* path, int error) {
    std::fprintf(stderr, "rank %d: cannot read kernel source file %s: %s\n", processRank(), path,
                 std::strerror(error));
}

void readSourceFile(KernelSource& source, std::FILE* file) {
    // With an element size of 1 the result is a count of bytes, so a short read still gives the
    // exact length of the text.
    source.source_size = std::fread(source.source_str, 1, kernelSourceCapacity, file);
    // A short count alone does not tell the end of the file from a read error. On an error the
    // size goes back to zero, so that a partial text is never built, and loaded stays false.
    if (std::ferror(file)) {
        reportUnreadableSource(source.path.c_str(), errno);
        source.source_size = 0;
        return;
    }
    // Set before the check for emptiness: an empty file counts as loaded, and only the message
    // tells it apart.
    source.loaded = true;
    // The driver would only say that none of the kernels asked for exists.
    if (source.source_size == 0) {
        std::fprintf(stderr, "rank %d: kernel source file %s is empty: it defines no kernels\n",
                     processRank(), source.path.c_str());
    }
    // A full buffer may hold the whole file or just its start, and trying for one more byte
    // decides. A file of 1048576 bytes gives EOF here and no message; one of 1048577 bytes gives
    // its last byte and is reported as cut.
    if (source.source_size == kernelSourceCapacity && std::fgetc(file) != EOF) {
        std::fprintf(stderr,
                     "rank %d: kernel source file %s is longer than %zu bytes; only its first %zu "
                     "bytes are built\n",
                     processRank(), source.path.c_str(), kernelSourceCapacity,
                     kernelSourceCapacity);
    }
}

// Zero when the query failed: the ICD loader answers CL_PLATFORM_NOT_FOUND_KHR
// when no driver is installed, and a failed query may leave the count unset.
cl_uint countPlatforms(ClDevice& device) {
    cl_uint numPlatforms = 0;
    const bool counted =
        checkCl(device, clGetPlatformIDs(0, nullptr, &numPlatforms), "clGetPlatformIDs");
    return counted ? numPlatforms : 0;
}

// Needs numPlatforms above zero, which openClDevice checks first: the chosen index is used on the
// vector without a bounds check.
void choosePlatformAndDevice(ClDevice& device, cl_uint numPlatforms, std::FILE* platformNameTo) {
    const std::uint32_t chosen = platformIndexForRank(device.rank, numPlatforms);
    std::vector<cl_platform_id> platforms(numPlatforms);
    checkCl(device, clGetPlatformIDs(numPlatforms, platforms.data(), nullptr), "clGetPlatformIDs");
    device.platform = platforms[chosen];
    device.platformIndex = chosen;
    device.deviceIndex = 0;
    // Room is given for one device only, but ret_num_devices receives the number available, which
    // may be larger than 1.
    checkCl(device,
            clGetDeviceIDs(device.platform, CL_DEVICE_TYPE_DEFAULT, 1, &device.device_id,
                           &device.ret_num_devices),
            "clGetDeviceIDs");
    printPlatformInfo(device.platform, CL_PLATFORM_NAME, platformNameTo);
}

// The pick was made from an inventory of this machine, so its numbers are in
// range unless the driver changed its mind since; checkCl reports it then.
void choosePickedDevice(ClDevice& device, cl_uint numPlatforms, const DevicePick& pick,
                        std::FILE* platformNameTo) {
    std::vector<cl_platform_id> platforms(numPlatforms);
    checkCl(device, clGetPlatformIDs(numPlatforms, platforms.data(), nullptr), "clGetPlatformIDs");
    // The remainder keeps the subscript inside the vector if fewer platforms are listed now than
    // when the pick was made; numPlatforms must not be zero.
    device.platform = platforms[pick.platformIndex % numPlatforms];
    device.platformIndex = pick.platformIndex;
    device.deviceIndex = pick.deviceIndex;
    std::vector<cl_device_id> devices(pick.deviceCount);
    checkCl(device,
            clGetDeviceIDs(device.platform, clDeviceTypeOf(pick.type), pick.deviceCount,
                           devices.data(), &device.ret_num_devices),
            "clGetDeviceIDs");
    // The entries start out null, so a device the driver no longer lists leaves device_id null,
    // and the context creation in openClDevice then fails and is reported.
    if (pick.deviceIndex < devices.size()) device.device_id = devices[pick.deviceIndex];
    printPlatformInfo(device.platform, CL_PLATFORM_NAME, platformNameTo);
}

// Asks for the log's size first, then for its text. Either query failing ends the function, as
// there is then nothing to print.
void printBuildLog(ClDevice& device, const ClProgram& program, const KernelSource& source) {
    std::size_t logSize = 0;
    if (!checkCl(device,
                 clGetProgramBuildInfo(program.program, device.device_id, CL_PROGRAM_BUILD_LOG, 0,
                                       nullptr, &logSize),
                 "clGetProgramBuildInfo")) {
        return;
    }
    std::string log(logSize, '\0');
    if (!checkCl(device,
                 clGetProgramBuildInfo(program.program, device.device_id, CL_PROGRAM_BUILD_LOG,
                                       logSize, log.data(), nullptr),
                 "clGetProgramBuildInfo")) {
        return;
    }
    // The size from the driver counts the terminating zero byte, so the string is cut at its first
    // zero: a log of "error" arrives with size 6 and is printed with length 5.
    log.resize(std::strlen(log.c_str()));
    std::fprintf(stderr, "rank %d: build log of %s:\n%s\n", device.rank, source.path.c_str(),
                 log.c_str());
}

// Records a teardown call: its status through checkCl, and the call in the
// trace when one is kept.
void teardownStep(ClDevice& device, std::vector<TeardownStep>* trace, const char* call,
                  const void* handle, cl_int status) {
    // The OpenCL call has already run when this is entered, its status being an argument. The
    // handle is therefore kept in the trace only as a value to compare, and may name a released
    // object.
    checkCl(device, status, call);
    if (trace) trace->push_back({call, handle, status});
}

}  // namespace

KernelSource loadKernelSource(const char* path) {
    KernelSource source;
    source.path = path;
    source.source_str = static_cast<char*>(std::malloc(kernelSourceCapacity));
    if (!source.source_str) {
        std::fprintf(stderr, "rank %d: cannot allocate %zu bytes for kernel source file %s\n",
                     processRank(), kernelSourceCapacity, path);
        return source;
    }
    std::FILE* file = std::fopen(path, "r");
    if (!file) {
        reportUnreadableSource(path, errno);
        return source;
    }
    readSourceFile(source, file);
    std::fclose(file);
    return source;
}

// Safe to call twice, since the pointer is nulled and free accepts null.
void freeKernelSource(KernelSource& source) {
    std::free(source.source_str);
    source.source_str = nullptr;
    source.source_size = 0;
}

ClDevice openClDevice(int rank, cl_command_queue_properties properties, const DevicePick* pick,
                      std::FILE* platformNameTo) {
    ClDevice device;
    device.rank = rank;
    // A compile cache folder the driver cannot use shows only as a missing
    // device, or aborts the process inside the driver; nothing is opened then.
    if (!compileCacheFolderUsable(rank)) {
        device.failed = true;
        return device;
    }
    const cl_uint numPlatforms = countPlatforms(device);
    if (numPlatforms > 0 && pick) {
        choosePickedDevice(device, numPlatforms, *pick, platformNameTo);
    } else if (numPlatforms > 0) {
        choosePlatformAndDevice(device, numPlatforms, platformNameTo);
    } else {
        // The context and queue creations below fail and say so; this line
        // names the cause.
        std::fprintf(stderr,
                     "rank %d: no OpenCL platform found; is an OpenCL driver installed "
                     "(see /etc/OpenCL/vendors or OCL_ICD_VENDORS)?\n",
                     rank);
        // Set here because the platform query can succeed with a count of zero, in which case
        // checkCl has marked nothing.
        device.failed = true;
    }
    // One status variable serves both creations, so each must be checked before the next call
    // overwrites it.
    cl_int status = CL_SUCCESS;
    device.context = clCreateContext(nullptr, 1, &device.device_id, nullptr, nullptr, &status);
    checkCl(device, status, "clCreateContext");
    device.command_queue =
        clCreateCommandQueue(device.context, device.device_id, properties, &status);
    checkCl(device, status, "clCreateCommandQueue");
    return device;
}

// Works without a ClDevice, so a failed query is reported but marks no device as failed.
void printPlatformInfo(cl_platform_id platform, cl_platform_info attribute, std::FILE* to) {
    std::size_t paramValueSize = 0;
    cl_int status = clGetPlatformInfo(platform, attribute, 0, nullptr, &paramValueSize);
    if (status == CL_SUCCESS) {
        std::vector<char> value(paramValueSize);
        status = clGetPlatformInfo(platform, attribute, paramValueSize, value.data(), nullptr);
        // The value ends in a zero byte, which paramValueSize counts. The line
        // goes out in one piece: MPICH makes standard output unbuffered, and
        // its launcher would let another process's output split a line
        // written in two.
        if (status == CL_SUCCESS && paramValueSize > 0) {
            std::string line(value.data());
            line += '\n';
            if (to) std::fwrite(line.data(), 1, line.size(), to);
            return;
        }
    }
    std::fprintf(stderr, "rank %d: clGetPlatformInfo: %s (%d)\n", processRank(),
                 clStatusName(status), status);
}

ClProgram buildKernels(ClDevice& device, const KernelSource& source,
                       const std::vector<const char*>& names, const std::string& buildOptions) {
    // A length of 0 means "zero-terminated" to OpenCL, and the buffer holds no
    // zero byte: an empty text is handed on as the empty string instead.
    const char* text = source.source_size > 0 ? source.source_str : "";
    const std::size_t length = source.source_size;
    ClProgram program;
    cl_int status = CL_SUCCESS;
    program.program = clCreateProgramWithSource(device.context, 1, &text, &length, &status);
    checkCl(device, status, "clCreateProgramWithSource");
    const cl_int buildStatus =
        clBuildProgram(program.program, 1, &device.device_id,
                       buildOptions.empty() ? nullptr : buildOptions.c_str(), nullptr, nullptr);
    checkCl(device, buildStatus, "clBuildProgram");
    // Only this status means that the compiler ran and rejected the source. Others, such as the
    // one for a null program, come with no log to fetch.
    if (buildStatus == CL_BUILD_PROGRAM_FAILURE) printBuildLog(device, program, source);
    program.kernelsCreated = true;
    for (const char* name : names) {
        // A null handle is stored too, which keeps positions matching the names: if the second of
        // three kernels fails, the third is still at index 2.
        program.kernels.push_back(clCreateKernel(program.program, name, &status));
        if (!checkCl(device, status, ("clCreateKernel(" + std::string(name) + ")").c_str())) {
            program.kernelsCreated = false;
        }
    }
    return program;
}

void closeClDevice(ClDevice& device, ClProgram& program, const std::vector<cl_mem>& buffers,
                   KernelSource& source, std::vector<TeardownStep>* trace) {
    // Flushing and finishing come before any release, so that no queued command is still using a
    // kernel or buffer when it is let go.
    cl_command_queue queue = device.command_queue;
    if (queue) {
        teardownStep(device, trace, "clFlush", queue, clFlush(queue));
        teardownStep(device, trace, "clFinish", queue, clFinish(queue));
    }
    for (cl_kernel kernel : program.kernels) {
        if (kernel) teardownStep(device, trace, "clReleaseKernel", kernel, clReleaseKernel(kernel));
    }
    // Emptied so that a second call finds no kernel to release again.
    program.kernels.clear();
    if (program.program) {
        teardownStep(device, trace, "clReleaseProgram", program.program,
                     clReleaseProgram(program.program));
        program.program = nullptr;
    }
    // The list is const, so the caller's own copies of these handles keep their values and must
    // not be used or passed here again.
    for (cl_mem buffer : buffers) {
        if (buffer)
            teardownStep(device, trace, "clReleaseMemObject", buffer, clReleaseMemObject(buffer));
    }
    if (queue) {
        teardownStep(device, trace, "clReleaseCommandQueue", queue, clReleaseCommandQueue(queue));
        device.command_queue = nullptr;
    }
    if (device.context) {
        teardownStep(device, trace, "clReleaseContext", device.context,
                     clReleaseContext(device.context));
        device.context = nullptr;
    }
    // Recorded before the free, because freeKernelSource nulls the pointer the trace is to show.
    if (trace) trace->push_back({"free", source.source_str, CL_SUCCESS});
    freeKernelSource(source);
}

bool checkCl(ClDevice& device, cl_int status, const char* call) {
    if (status == CL_SUCCESS) return true;
    std::fprintf(stderr, "rank %d: %s: %s (%d)\n", device.rank, call, clStatusName(status), status);
    device.failed = true;
    return false;
}

// The status given must be an error code: with CL_SUCCESS checkCl would report nothing and leave
// the device unmarked, though false is still returned.
bool requireHandle(ClDevice& device, const void* handle, cl_int statusIfNull, const char* call) {
    if (handle) return true;
    checkCl(device, statusIfNull, call);
    return false;
}
