// The island's kernel file built on the real OpenCL driver for tests of its
// kernels against their host references: the named kernels built with a
// run's options, the buffers a test makes, launches and read-backs, all
// released when the test ends. The test's target defines
// ARCHIPEL_KERNEL_FILE.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/program_source.h"
#include "common/cl_device.h"

// The default parameters with genes of another width, as a run of that
// width has them.
inline GaParameters parametersOfWidth(std::uint32_t geneBits) {
    GaParameters params = makeGaParameters();
    params.geneBits = geneBits;
    params.max_int_value = deriveMaxIntValue(geneBits);
    return params;
}

template <typename Param>
class KernelsOnDevice : public testing::TestWithParam<Param> {
protected:
    KernelsOnDevice(std::vector<const char*> kernelNames, std::string buildOptions)
        : kernelNames_(std::move(kernelNames)), buildOptions_(std::move(buildOptions)) {}

    void SetUp() override {
        source = loadKernelSource(ARCHIPEL_KERNEL_FILE);
        ASSERT_TRUE(source.loaded);
        ASSERT_TRUE(assembleProgramSource(source, {}, 0));
        device = openClDevice(0, 0);
        ASSERT_FALSE(device.failed);
        program = buildKernels(device, source, kernelNames_, buildOptions_);
        ASSERT_FALSE(device.failed);
    }

    void TearDown() override { closeClDevice(device, program, buffers, source); }

    // A device copy of contents, released with the fixture.
    template <typename T>
    cl_mem buffer(const std::vector<T>& contents) {
        cl_int status = CL_SUCCESS;
        cl_mem created =
            clCreateBuffer(device.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                           contents.size() * sizeof(T), const_cast<T*>(contents.data()), &status);
        checkCl(device, status, "clCreateBuffer");
        buffers.push_back(created);
        return created;
    }

    // The kernel at its place in the names, over workItems, with the
    // buffers as its arguments in order.
    void run(std::size_t kernel, const std::vector<cl_mem>& arguments, std::size_t workItems) {
        for (cl_uint slot = 0; slot < arguments.size(); ++slot) {
            checkCl(device,
                    clSetKernelArg(program.kernels[kernel], slot, sizeof(cl_mem), &arguments[slot]),
                    "clSetKernelArg");
        }
        checkCl(device,
                clEnqueueNDRangeKernel(device.command_queue, program.kernels[kernel], 1, nullptr,
                                       &workItems, nullptr, 0, nullptr, nullptr),
                "clEnqueueNDRangeKernel");
    }

    template <typename T>
    std::vector<T> read(cl_mem from, std::size_t count) {
        std::vector<T> contents(count);
        checkCl(device,
                clEnqueueReadBuffer(device.command_queue, from, CL_TRUE, 0, count * sizeof(T),
                                    contents.data(), 0, nullptr, nullptr),
                "clEnqueueReadBuffer");
        return contents;
    }

    KernelSource source;
    ClDevice device;
    ClProgram program;
    std::vector<cl_mem> buffers;

private:
    std::vector<const char*> kernelNames_;
    std::string buildOptions_;
};
