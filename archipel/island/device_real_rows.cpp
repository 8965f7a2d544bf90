/*
 * Builds trial rows and evaluates rows of doubles on an OpenCL device. open must succeed first: it
 * picks the device, insists on double precision, composes and builds one program, and uploads the
 * bounds. After that buildTrials and evaluate exchange data through buffers that grow on demand.
 * They share the trials buffer, and built_ is the host's copy of what buildTrials left there, so
 * that evaluating those same rows needs no second upload. Failures collect in device_.failed,
 * which the steps check before they go on.
 */
#include "archipel/island/device_real_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archipel/ga/fitness_source.h"
#include "archipel/island/user_fitness_source.h"

namespace {

// Before the user's text, so that a definition with another signature is a
// compile error in the user's file.
constexpr const char* evaluationKernelText = R"(
double fitness_f64(const global double* x, uint dimension);

// One work-item per row.
kernel void evaluateRows(global const double* rows, uint dimension, global double* values) {
    const size_t row = get_global_id(0);
    values[row] = fitness_f64(rows + row * dimension, dimension);
}
)";

// Asks for the length first, then for the text. OpenCL counts the terminating zero in that length,
// so trailing zeros are stripped before the text is compared or printed. A failed length query
// gives an empty text.
std::string deviceText(ClDevice& device, cl_device_info attribute) {
    std::size_t size = 0;
    if (!checkCl(device, clGetDeviceInfo(device.device_id, attribute, 0, nullptr, &size),
                 "clGetDeviceInfo")) {
        return {};
    }
    std::string text(size, '\0');
    checkCl(device, clGetDeviceInfo(device.device_id, attribute, size, text.data(), nullptr),
            "clGetDeviceInfo");
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Matches whole words of a space-separated list. A plain find would take "cl_khr_fp64" for present
// in a list that only has "cl_khr_fp64_x"; here the character after the match must be a space or
// the end, and the search otherwise goes on behind it.
bool hasExtension(const std::string& extensions, const std::string& name) {
    std::size_t at = 0;
    while ((at = extensions.find(name, at)) != std::string::npos) {
        const std::size_t end = at + name.size();
        const bool starts = at == 0 || extensions[at - 1] == ' ';
        if (starts && (end == extensions.size() || extensions[end] == ' ')) return true;
        at = end;
    }
    return false;
}

// The program's text in a source buffer of the size every island's has.
bool fillSource(KernelSource& source, const std::string& text, const std::string& path, int rank) {
    source.source_str = static_cast<char*>(std::malloc(kernelSourceCapacity));
    if (source.source_str == nullptr || text.size() > kernelSourceCapacity) {
        std::fprintf(stderr,
                     "rank %d: --fitness '%s': too long: the kernels and the fitness file "
                     "together must fit in %zu bytes\n",
                     rank, path.c_str(), kernelSourceCapacity);
        return false;
    }
    // Copies no terminating zero; source_size alone marks the end of the text, which may fill the
    // buffer exactly.
    std::memcpy(source.source_str, text.data(), text.size());
    source.source_size = text.size();
    source.loaded = true;
    source.path = path.empty() ? "real_rows.cl" : "real_rows.cl with " + path;
    return true;
}

}  // namespace

DeviceRealRows::~DeviceRealRows() {
    // Gathers the handles by value, because closeClDevice takes the buffers as a plain list beside
    // the program and source.
    std::vector<cl_mem> buffers;
    for (Buffer& buffer : buffers_) buffers.push_back(buffer.mem);
    closeClDevice(device_, program_, buffers, source_);
}

// The kernels compute in double, which is an optional extension in OpenCL, so this is asked before
// anything is composed or built. The message names the fitness file only when there is one, and
// uses rank_, which open has set by then.
bool DeviceRealRows::hasDoubles(const std::string& fitnessPath, const std::string& usedFor) {
    if (hasExtension(deviceText(device_, CL_DEVICE_EXTENSIONS), "cl_khr_fp64")) return true;
    const std::string objective =
        fitnessPath.empty() ? std::string() : " --fitness '" + fitnessPath + "' and";
    std::fprintf(stderr,
                 "rank %d:%s %s: the device '%s' has no double precision (cl_khr_fp64); "
                 "allowed: a device with cl_khr_fp64 (--platform, --device-type), or the "
                 "objective as FILE.so or FILE.py with --engine host\n",
                 rank_, objective.c_str(), usedFor.c_str(),
                 deviceText(device_, CL_DEVICE_NAME).c_str());
    return false;
}

// The kernels, then the objective's entry and its definition: the user's
// file after its #line directive, or the built-in formulas with the
// problem's chosen by a build option.
bool DeviceRealRows::composeSource(const DeviceObjective& objective, std::string& options) {
    std::string text = realRowsKernelText;
    if (!objective.fitnessPath.empty()) {
        const FitnessSource user = readFitnessSource(objective.fitnessPath);
        if (!user.fault.empty()) {
            std::fprintf(stderr, "rank %d: --fitness '%s': %s\n", rank_,
                         objective.fitnessPath.c_str(), user.fault.c_str());
            return false;
        }
        // evaluationKernelText declares fitness_f64 and calls it, so it has to precede the
        // definition. The #line directive makes the compiler count lines from the user's own file,
        // which is what the message after a failed build refers to.
        text += evaluationKernelText + lineDirectiveFor(objective.fitnessPath) + user.text + "\n";
    } else if (objective.problem != nullptr) {
        // A fitness file takes precedence over a built-in problem. With neither, the source holds
        // just the trial kernel and options stays empty.
        text += evaluationKernelText + std::string(realProblemsKernelText);
        options = "-DREAL_PROBLEM=" + std::to_string(static_cast<int>(objective.problem->id));
    }
    return fillSource(source_, text, objective.fitnessPath, rank_);
}

bool DeviceRealRows::open(int rank, const DevicePick* pick, const RealDomain& domain,
                          const DeviceObjective& objective, const std::string& usedFor) {
    // Set before the first step that can fail, since hasDoubles and composeSource print rank_.
    rank_ = rank;
    dimension_ = domain.dimension();
    const std::string& fitnessPath = objective.fitnessPath;
    // The same condition under which composeSource adds evaluateRows; the two must agree, or the
    // build would ask for a kernel that the source lacks.
    evaluates_ = !fitnessPath.empty() || objective.problem != nullptr;
    device_ = openClDevice(rank, 0, pick, nullptr);
    if (device_.failed || !hasDoubles(fitnessPath, usedFor)) return false;
    std::vector<const char*> kernels = {"buildTrialRows"};
    if (evaluates_) kernels.push_back("evaluateRows");
    std::string options;
    if (!composeSource(objective, options)) return false;
    program_ = buildKernels(device_, source_, kernels, options);
    if (device_.failed) {
        if (!fitnessPath.empty()) {
            std::fprintf(stderr,
                         "rank %d: --fitness '%s' does not build (compiler log above, lines of "
                         "'%s'); with %s it must define double fitness_f64(const global double* "
                         "x, uint dimension)\n",
                         rank, fitnessPath.c_str(), fitnessPath.c_str(), usedFor.c_str());
        }
        return false;
    }
    // The bounds are uploaded once here and stay on the device; buildTrials only binds them.
    write(lowerBuffer, domain.lower.data(), domain.lower.size() * sizeof(double));
    write(upperBuffer, domain.upper.data(), domain.upper.size() * sizeof(double));
    return !device_.failed;
}

// A buffer grows to the largest size asked of it (never empty: OpenCL has
// no buffer of 0 bytes).
DeviceRealRows::Buffer& DeviceRealRows::sized(BufferName name, std::size_t bytes) {
    Buffer& buffer = buffers_[name];
    if (buffer.mem != nullptr && buffer.bytes >= bytes) return buffer;
    // Growing replaces the buffer: the old contents are not carried over and the handle changes.
    // Kernel arguments therefore have to be set again after sizing, as buildTrials and evaluate do
    // on each call.
    if (buffer.mem != nullptr)
        checkCl(device_, clReleaseMemObject(buffer.mem), "clReleaseMemObject");
    buffer.bytes = std::max<std::size_t>(bytes, sizeof(double));
    cl_int status = CL_SUCCESS;
    buffer.mem = clCreateBuffer(device_.context, CL_MEM_READ_WRITE, buffer.bytes, nullptr, &status);
    checkCl(device_, status, "clCreateBuffer");
    return buffer;
}

// Not blocking: the callers' data outlives the blocking read that ends each
// of their calls, and the queue runs in order.
void DeviceRealRows::write(BufferName name, const void* data, std::size_t bytes) {
    Buffer& buffer = sized(name, bytes);
    // The buffer is sized even for no bytes, so that it can still be bound as an argument: an
    // empty archive gets a buffer of one double into which nothing is written.
    if (bytes == 0 || device_.failed) return;
    checkCl(device_,
            clEnqueueWriteBuffer(device_.command_queue, buffer.mem, CL_FALSE, 0, bytes, data, 0,
                                 nullptr, nullptr),
            "clEnqueueWriteBuffer");
}

void DeviceRealRows::setArgument(KernelName kernel, cl_uint index, BufferName name) {
    // clSetKernelArg takes the address of the handle and copies the handle at the call, so a
    // buffer has to have its final size by now.
    checkCl(device_,
            clSetKernelArg(program_.kernels[kernel], index, sizeof(cl_mem), &buffers_[name].mem),
            "clSetKernelArg");
}

void DeviceRealRows::run(KernelName kernel, std::size_t workItems) {
    // An empty range is skipped rather than enqueued, since OpenCL versions before 2.1 reject a
    // global size of 0.
    if (device_.failed || workItems == 0) return;
    checkCl(device_,
            clEnqueueNDRangeKernel(device_.command_queue, program_.kernels[kernel], 1, nullptr,
                                   &workItems, nullptr, 0, nullptr, nullptr),
            "clEnqueueNDRangeKernel");
}

// Uploads one generation's members and random picks, runs buildTrialRows and reads the trials
// back. f, cr, pbest, r1, r2 and jrand hold one entry per member, while the crossover words hold
// one per value of trials. The sizes come from f and trials, so rows and the picks must hold at
// least that much.
void DeviceRealRows::buildTrials(std::span<const double> rows, std::span<const double> archive,
                                 std::span<const double> f, std::span<const double> cr,
                                 const LshadeTrialPicks& picks, std::span<double> trials) {
    const auto size = static_cast<cl_uint>(f.size());
    const std::size_t members = f.size() * sizeof(std::uint32_t);
    write(rowsBuffer, rows.data(), trials.size_bytes());
    write(archiveBuffer, archive.data(), archive.size_bytes());
    write(fBuffer, f.data(), f.size_bytes());
    write(crBuffer, cr.data(), cr.size_bytes());
    write(pbestBuffer, picks.pbest.data(), members);
    write(r1Buffer, picks.r1.data(), members);
    write(r2Buffer, picks.r2.data(), members);
    write(jrandBuffer, picks.jrand.data(), members);
    write(wordsBuffer, picks.crossoverWords.data(), trials.size() * sizeof(std::uint32_t));
    sized(trialsBuffer, trials.size_bytes());
    if (device_.failed) return;
    // The order of the kernel's parameters: these eleven buffers take arguments 0 to 10, then the
    // member count is 11, the dimension 12 and the trials buffer 13. A change here needs the same
    // change in the kernel's signature.
    const BufferName order[] = {rowsBuffer, archiveBuffer, lowerBuffer, upperBuffer,
                                fBuffer,    crBuffer,      pbestBuffer, r1Buffer,
                                r2Buffer,   jrandBuffer,   wordsBuffer};
    cl_uint index = 0;
    for (const BufferName name : order) setArgument(trialKernel, index++, name);
    const cl_uint dimension = dimension_;
    cl_kernel kernel = program_.kernels[trialKernel];
    checkCl(device_, clSetKernelArg(kernel, index++, sizeof size, &size), "clSetKernelArg");
    checkCl(device_, clSetKernelArg(kernel, index++, sizeof dimension, &dimension),
            "clSetKernelArg");
    setArgument(trialKernel, index, trialsBuffer);
    // One work-item per value, not per row: 100 members of dimension 30 make 3000.
    run(trialKernel, trials.size());
    if (device_.failed) return;
    checkCl(device_,
            clEnqueueReadBuffer(device_.command_queue, buffers_[trialsBuffer].mem, CL_TRUE, 0,
                                trials.size_bytes(), trials.data(), 0, nullptr, nullptr),
            "clEnqueueReadBuffer");
    // Recorded only after the read, from the very bytes that came back, so that evaluate can
    // recognise them.
    built_.assign(trials.begin(), trials.end());
}

// Gives an empty text on success, otherwise what went wrong. values has one entry per row, so rows
// must hold values.size() times the dimension.
std::string DeviceRealRows::evaluate(std::span<const double> rows, std::span<double> values) {
    if (!evaluates_) return "the device has no objective to evaluate with";
    // Compares bytes, not numbers: identical NaNs match, while 0.0 against -0.0 does not and
    // merely costs an upload. A row changed on the host since buildTrials, by a repair for
    // example, is thus noticed.
    const bool onDevice = !built_.empty() && built_.size() == rows.size() &&
                          std::memcmp(built_.data(), rows.data(), rows.size_bytes()) == 0;
    if (!onDevice) {
        // The upload overwrites the trials buffer, so built_ would no longer describe it. Left in
        // place, it could make a later call with the old trials evaluate these rows instead.
        built_.clear();
        write(trialsBuffer, rows.data(), rows.size_bytes());
    }
    sized(valuesBuffer, values.size_bytes());
    if (device_.failed) return "the device failed (its call above)";
    setArgument(evaluationKernel, 0, trialsBuffer);
    const cl_uint dimension = dimension_;
    checkCl(device_,
            clSetKernelArg(program_.kernels[evaluationKernel], 1, sizeof dimension, &dimension),
            "clSetKernelArg");
    setArgument(evaluationKernel, 2, valuesBuffer);
    // One work-item per row here, as evaluateRows hands a whole row to fitness_f64.
    run(evaluationKernel, values.size());
    if (!device_.failed) {
        checkCl(device_,
                clEnqueueReadBuffer(device_.command_queue, buffers_[valuesBuffer].mem, CL_TRUE, 0,
                                    values.size_bytes(), values.data(), 0, nullptr, nullptr),
                "clEnqueueReadBuffer");
    }
    return device_.failed ? "the device could not evaluate the rows (its call above)" : "";
}
