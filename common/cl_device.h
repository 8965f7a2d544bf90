// The OpenCL device of one process: kernel source loading, platform choice by
// rank, device, context and queue, program and kernels, and the teardown that
// releases them in a fixed order.
//
// Every OpenCL call made here, and by the callers on these objects, goes
// through checkCl: a failure is reported on standard error and marks the
// device as failed. The functions here go on after a failure, so that one
// run reports every call that failed: a creation that fails leaves its handle
// null and the calls that receive it later fail in turn. They step aside only
// where the failure leaves nothing to work on (no platform to choose, a build
// log that cannot be read). Callers that cannot go on test checkCl's answer
// or ClDevice::failed.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/device_choice.h"

// Size of the kernel source buffer; a longer file is cut to this many bytes.
inline constexpr std::size_t kernelSourceCapacity = 1048576;

// The text of one kernel source file. Only the first source_size bytes of the
// buffer are text; no terminating zero byte is written.
struct KernelSource {
    char* source_str =
        nullptr;  // buffer of kernelSourceCapacity bytes, owned, freed by closeClDevice
    std::size_t source_size = 0;
    bool loaded = false;  // the file was opened and read
    std::string path;     // for diagnostics
};

// The OpenCL objects of one process; handles stay null until created.
struct ClDevice {
    cl_platform_id platform = nullptr;
    cl_device_id device_id = nullptr;
    cl_uint ret_num_devices = 0;
    std::uint32_t platformIndex = 0;  // in the order clGetPlatformIDs lists them
    std::uint32_t deviceIndex = 0;    // among the platform's devices of the chosen type
    cl_context context = nullptr;
    cl_command_queue command_queue = nullptr;
    int rank = 0;         // names the process in diagnostics
    bool failed = false;  // some OpenCL call has failed since openClDevice
};

struct ClProgram {
    cl_program program = nullptr;
    std::vector<cl_kernel> kernels;  // one per requested name, in the order of the names
    bool kernelsCreated = false;     // every kernel creation succeeded
};

// One call of the teardown, as closeClDevice made it.
struct TeardownStep {
    std::string call;    // "clFlush", "clReleaseKernel", ..., "free" for the source text
    const void* handle;  // the object the call was made on
    cl_int status;       // CL_SUCCESS for "free"
};

// Reads up to kernelSourceCapacity bytes of the file at path (text mode).
// The buffer is allocated even when the file cannot be read, so that
// closeClDevice always has one to free; loaded tells whether the read worked.
// Failures to open or read, an empty file and a file cut at the capacity are
// reported on standard error, naming the process (processRank()).
KernelSource loadKernelSource(const char* path);

// Frees the source text; also the way to let go of a source that was not
// loaded when no device follows.
void freeKernelSource(KernelSource& source);

// Platform number platformIndexForRank(rank, count), its first device of the
// default type, and a context and an in-order queue with the given properties
// on that device alone. Prints the platform's name on standard output. When
// the driver's compile cache folder cannot serve (compileCacheFolderUsable),
// no OpenCL call is made and the device is returned failed. With a pick
// (chosen by options, see device_choice.h), its platform and its device of
// the picked type and number instead. The platform's name goes to
// platformNameTo, nowhere when it is null (a benchmark's set-up, whose
// output is its figures).
ClDevice openClDevice(int rank, cl_command_queue_properties properties,
                      const DevicePick* pick = nullptr, std::FILE* platformNameTo = stdout);

// Prints a text attribute of a platform as one line on to (standard output
// unless told; the queries are made and nothing is written when to is null);
// prints nothing on to when the query fails.
void printPlatformInfo(cl_platform_id platform, cl_platform_info attribute, std::FILE* to = stdout);

// Builds source for the device with buildOptions and creates one kernel per
// name, in order. Empty build options are handed to the driver as none (a
// null options string). A failed build prints its build log on standard
// error. The kernels are created even after a failed build, so that their
// failures are on record.
ClProgram buildKernels(ClDevice& device, const KernelSource& source,
                       const std::vector<const char*>& names, const std::string& buildOptions = {});

// Drains the queue and releases, in this order: the kernels in creation
// order, the program, the buffers in the order given, the queue, the
// context; then frees the source text (freeKernelSource). Objects that were
// never created (null handles, their failure already reported) are passed
// over. Handles are nulled as they go. When trace is given, every call made
// is recorded in it.
void closeClDevice(ClDevice& device, ClProgram& program, const std::vector<cl_mem>& buffers,
                   KernelSource& source, std::vector<TeardownStep>* trace = nullptr);

// Whether status is CL_SUCCESS. Any other status is reported as
// "rank N: <call>: <name> (<code>)" on standard error and marks the device
// as failed; a later success does not clear the mark.
bool checkCl(ClDevice& device, cl_int status, const char* call);

// Whether a call can be made with handle as one of its objects. The ICD
// loader checks only the object it dispatches a call on, and drivers are not
// all safe with a null among the other arguments (a null kernel given to
// clEnqueueNDRangeKernel crashes one), so such a call is not made: it is
// recorded through checkCl as failing with statusIfNull, the status the
// standard gives for it, and false is returned.
bool requireHandle(ClDevice& device, const void* handle, cl_int statusIfNull, const char* call);
