#include "devprobe/vector_add_probe.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/cl_device.h"
#include "common/device_inventory.h"
#include "devprobe/execution_time.h"

namespace {

constexpr std::uint32_t valueCount = 256;
using ProbeValues = std::array<cl_int, valueCount>;

ProbeValues ascendingValues() {
    ProbeValues mem{};
    for (std::uint32_t i = 0; i < valueCount; ++i) mem[i] = static_cast<cl_int>(i);
    return mem;
}

cl_mem createProbeBuffer(ClDevice& device) {
    cl_int status = CL_SUCCESS;
    cl_mem memobj =
        clCreateBuffer(device.context, CL_MEM_READ_WRITE, sizeof(ProbeValues), nullptr, &status);
    checkCl(device, status, "clCreateBuffer");
    return memobj;
}

void uploadValues(ClDevice& device, cl_mem memobj, const ProbeValues& mem) {
    if (!requireHandle(device, memobj, CL_INVALID_MEM_OBJECT, "clEnqueueWriteBuffer")) return;
    checkCl(device,
            clEnqueueWriteBuffer(device.command_queue, memobj, CL_TRUE, 0, sizeof mem, mem.data(),
                                 0, nullptr, nullptr),
            "clEnqueueWriteBuffer");
}

// Binds the buffer, lets everything queued before complete, so that the
// profiled command is the kernel alone, launches one work item per value and
// waits for the launch's event.
cl_event launchVecAdd(ClDevice& device, cl_kernel kernel, cl_mem memobj) {
    checkCl(device, clSetKernelArg(kernel, 0, sizeof(cl_mem), &memobj), "clSetKernelArg");
    const std::size_t global_work_size[3] = {valueCount, 0, 0};
    checkCl(device, clFinish(device.command_queue), "clFinish");
    cl_event k_event = nullptr;
    if (!requireHandle(device, kernel, CL_INVALID_KERNEL, "clEnqueueNDRangeKernel")) return k_event;
    checkCl(device,
            clEnqueueNDRangeKernel(device.command_queue, kernel, 1, nullptr, global_work_size,
                                   nullptr, 0, nullptr, &k_event),
            "clEnqueueNDRangeKernel");
    checkCl(device, clWaitForEvents(1, &k_event), "clWaitForEvents");
    return k_event;
}

// A failed read may have written part of its target, so the values are
// read aside and replace mem only when the read succeeded.
void readBack(ClDevice& device, cl_mem memobj, ProbeValues& mem) {
    if (!requireHandle(device, memobj, CL_INVALID_MEM_OBJECT, "clEnqueueReadBuffer")) return;
    ProbeValues readValues{};
    if (checkCl(device,
                clEnqueueReadBuffer(device.command_queue, memobj, CL_TRUE, 0, sizeof readValues,
                                    readValues.data(), 0, nullptr, nullptr),
                "clEnqueueReadBuffer")) {
        mem = readValues;
    }
}

// MPICH makes standard output unbuffered and its launcher forwards output
// in the pieces it was written in, so every line goes out in one piece: the
// lines of different processes then interleave whole, never mid-line.
void writeText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// kernelMessage has no line end of its own and goes out with the first value.
void printValues(const std::string& kernelMessage, const ProbeValues& mem) {
    char line[16];
    for (std::uint32_t i = 0; i < valueCount; ++i) {
        std::snprintf(line, sizeof line, "%d\n", mem[i]);
        writeText(i == 0 ? kernelMessage + line : std::string(line));
    }
}

bool queryTimestamp(ClDevice& device, cl_event k_event, cl_profiling_info which,
                    cl_ulong& timestamp) {
    return checkCl(device,
                   clGetEventProfilingInfo(k_event, which, sizeof timestamp, &timestamp, nullptr),
                   "clGetEventProfilingInfo");
}

// 0 when either timestamp is missing: a failed query leaves no defined value.
double kernelMilliseconds(ClDevice& device, cl_event k_event) {
    cl_ulong time_start = 0;
    cl_ulong time_end = 0;
    const bool started = queryTimestamp(device, k_event, CL_PROFILING_COMMAND_START, time_start);
    const bool ended = queryTimestamp(device, k_event, CL_PROFILING_COMMAND_END, time_end);
    if (!started || !ended) return 0.0;
    return elapsedMilliseconds(time_start, time_end);
}

// The event goes before the queue it was made on; a launch that failed made
// none, and its failure is already on record.
void releaseEvent(ClDevice& device, cl_event k_event) {
    if (k_event) checkCl(device, clReleaseEvent(k_event), "clReleaseEvent");
}

}  // namespace

ProbeOutcome runVectorAddProbe(int rank, const char* kernelFile, const DevicePick* pick,
                               bool verbose) {
    KernelSource source = loadKernelSource(kernelFile);
    if (!source.loaded) {
        std::fprintf(stderr,
                     "rank %d: devprobe stops: vecAdd cannot be built without its kernel source\n",
                     rank);
        freeKernelSource(source);
        return ProbeOutcome::NoKernelSource;
    }
    ProbeValues mem = ascendingValues();
    ClDevice device = openClDevice(rank, CL_QUEUE_PROFILING_ENABLE, pick);
    if (verbose && !device.failed) {
        std::fprintf(stderr, "rank %d: %s\n", rank,
                     describeOpenedDevice(device.platformIndex, device.platform, device.deviceIndex,
                                          device.device_id)
                         .c_str());
    }
    cl_mem memobj = createProbeBuffer(device);
    uploadValues(device, memobj, mem);
    ClProgram program = buildKernels(device, source, {"vecAdd"});
    const std::string kernelMessage = program.kernelsCreated ? "SUCCESS: clCreateKernel" : "";
    const cl_event k_event = launchVecAdd(device, program.kernels[0], memobj);
    readBack(device, memobj, mem);
    printValues(kernelMessage, mem);
    writeText(executionTimeLine(kernelMilliseconds(device, k_event)));
    releaseEvent(device, k_event);
    closeClDevice(device, program, {memobj}, source);
    return device.failed ? ProbeOutcome::DeviceFailed : ProbeOutcome::Completed;
}
