// A real-valued strategy's rows of doubles on the island's OpenCL device:
// L-SHADE's trial rows built there from the picks and words the host core
// drew (the kernel mirrors buildLshadeTrialRows), and the rows evaluated
// there by the user's OpenCL C objective's double entry,
//
//     double fitness_f64(const global double* x, uint dimension)
//
// one work-item per row, or by a built-in problem's formula in double
// (archipel/kernels/real_problems.cl). Its program is its own, composed from
// the built-in kernel text and the user's file after a `#line 1 "FILE"`
// directive; the
// GA's program and kernel file are not part of it. Double precision needs
// cl_khr_fp64: a device without it is refused when the island opens it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archipel/ga/problem.h"
#include "archipel/strategy/lshade.h"
#include "common/cl_device.h"

// The built-in kernel texts (archipel/kernels/real_rows.cl, real_problems.cl).
extern const char realRowsKernelText[];
extern const char realProblemsKernelText[];

// What evaluates the rows on the device: the user's OpenCL C file, else a
// built-in problem, else nothing (the host evaluates).
struct DeviceObjective {
    std::string fitnessPath;
    const Problem* problem = nullptr;
};

class DeviceRealRows {
public:
    DeviceRealRows() = default;
    DeviceRealRows(const DeviceRealRows&) = delete;
    DeviceRealRows& operator=(const DeviceRealRows&) = delete;
    ~DeviceRealRows();

    // Opens the device (pick, else the rank's), checks that it has doubles
    // and builds the program, with the objective when it has one. False, after the reason on
    // standard error (one line naming the file or the device, below the compiler's log for a
    // build), when the island cannot run. usedFor names the options that need the device, for that
    // line.
    bool open(int rank, const DevicePick* pick, const RealDomain& domain,
              const DeviceObjective& objective, const std::string& usedFor);

    // Whether evaluate has an objective.
    bool evaluates() const { return evaluates_; }

    // The objective's values of rows (rows x dimension). Rows just built by
    // buildTrials are evaluated where they are, without another upload.
    // Empty, or the fault.
    std::string evaluate(std::span<const double> rows, std::span<double> values);

    // As buildLshadeTrialRows, on the device. Blocks until trials holds them.
    void buildTrials(std::span<const double> rows, std::span<const double> archive,
                     std::span<const double> f, std::span<const double> cr,
                     const LshadeTrialPicks& picks, std::span<double> trials);

    bool failed() const { return device_.failed; }
    const ClDevice& device() const { return device_; }

private:
    struct Buffer {
        cl_mem mem = nullptr;
        std::size_t bytes = 0;
    };
    enum BufferName {
        rowsBuffer,
        archiveBuffer,
        lowerBuffer,
        upperBuffer,
        fBuffer,
        crBuffer,
        pbestBuffer,
        r1Buffer,
        r2Buffer,
        jrandBuffer,
        wordsBuffer,
        trialsBuffer,
        valuesBuffer,
        bufferCount
    };
    enum KernelName { trialKernel, evaluationKernel };

    bool hasDoubles(const std::string& fitnessPath, const std::string& usedFor);
    bool composeSource(const DeviceObjective& objective, std::string& options);
    Buffer& sized(BufferName name, std::size_t bytes);
    void write(BufferName name, const void* data, std::size_t bytes);
    void setArgument(KernelName kernel, cl_uint index, BufferName name);
    void run(KernelName kernel, std::size_t workItems);

    int rank_ = 0;
    std::uint32_t dimension_ = 0;
    bool evaluates_ = false;
    ClDevice device_;
    ClProgram program_;
    KernelSource source_;
    Buffer buffers_[bufferCount];
    // The trials the device holds in trialsBuffer, as the host has them.
    std::vector<double> built_;
};
