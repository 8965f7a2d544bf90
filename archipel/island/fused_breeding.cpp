#include "archipel/island/fused_breeding.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archipel/ga/gene_draws.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/vector_clones.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_buffers.h"

extern const char fusedBreedingKernelText[];

namespace {

// The flagged draws mark a zero mutation value.
static_assert(mutationTrigger == 0, "the trigger flag marks a mutation value of zero");
constexpr std::uint32_t secondParentShift = 16;
static_assert(maxGeneBits <= secondParentShift, "a parent's gene fits in half a word");
// The table of decoded genes: every gene of the widest width (the kernel's
// DECODED_GENE_MASK).
constexpr std::size_t decodedGeneEntries = std::size_t{1} << maxGeneBits;

cl_mem createBuffer(IslandState& state, cl_mem_flags flags, std::size_t bytes) {
    cl_int status = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(state.device.context, flags, bytes, nullptr, &status);
    checkCl(state.device, status, "clCreateBuffer");
    return buffer;
}

void bindArguments(IslandState& state, std::size_t kernel, std::span<const cl_mem> buffers) {
    for (cl_uint slot = 0; slot < buffers.size(); ++slot) {
        checkCl(state.device,
                clSetKernelArg(state.program.kernels[kernel], slot, sizeof(cl_mem), &buffers[slot]),
                "clSetKernelArg");
    }
}

// Every gene's decoded value into the table, by the device's own arithmetic.
void fillDecodedGenes(IslandState& state) {
    FusedBreeding& fused = state.fused;
    const auto& buffers = state.buffers;
    const cl_mem arguments[] = {fused.decodedGenesBuffer, buffers[minBuffer], buffers[maxBuffer],
                                buffers[maxIntValueBuffer]};
    bindArguments(state, fused.tableKernel, arguments);
    if (state.device.failed) return;
    const std::size_t workSize = decodedGeneEntries;
    checkCl(
        state.device,
        clEnqueueNDRangeKernel(state.device.command_queue, state.program.kernels[fused.tableKernel],
                               1, nullptr, &workSize, nullptr, 0, nullptr, nullptr),
        "clEnqueueNDRangeKernel");
}

}  // namespace

bool appendFusedKernel(KernelSource& source, int rank) {
    const std::string text =
        std::string("\n#line 1 \"fused_breeding.cl\"\n") + fusedBreedingKernelText;
    if (source.source_size + text.size() > kernelSourceCapacity) {
        std::fprintf(stderr,
                     "rank %d: --device-sequence 'fused': the kernel source %s and the fused "
                     "kernel together must fit in %zu bytes\n",
                     rank, source.path.c_str(), kernelSourceCapacity);
        return false;
    }
    std::memcpy(source.source_str + source.source_size, text.data(), text.size());
    source.source_size += text.size();
    return true;
}

void packParents(std::span<const Gene> first, std::span<const Gene> second,
                 std::span<std::uint32_t> words) {
    for (std::size_t j = 0; j < words.size(); ++j) {
        words[j] = (first[j] & 0xffffu) | (second[j] << secondParentShift);
    }
}

std::span<std::uint32_t> parentWords(FusedBreeding& fused) {
    return std::span(fused.words).last(fused.workSize[0]);
}

std::span<std::uint32_t> randomWords(FusedBreeding& fused) {
    return std::span(fused.words).first(fused.words.size() - fused.workSize[0]);
}

void allocateFusedArrays(IslandState& state, const GaParameters& params) {
    state.fused.words.resize(params.dimension +
                             std::size_t{params.populationSize} * params.dimension);
    state.fused.workSize[0] = params.dimension;
    state.fused.workSize[1] = params.populationSize;
}

void prepareFusedBreeding(IslandState& state) {
    FusedBreeding& fused = state.fused;
    fused.wordsBuffer = createBuffer(state, CL_MEM_READ_ONLY, bytesOf(fused.words));
    fused.decodedGenesBuffer =
        createBuffer(state, CL_MEM_READ_WRITE, decodedGeneEntries * sizeof(float));
    if (!state.device.failed) fillDecodedGenes(state);
    if (!state.device.failed) bindFusedKernelArguments(state);
}

void bindFusedKernelArguments(IslandState& state) {
    const cl_mem arguments[] = {state.fused.wordsBuffer, state.fused.decodedGenesBuffer,
                                state.buffers[chromosomesBuffer], state.buffers[memoryBuffer]};
    bindArguments(state, state.fused.kernel, arguments);
}

void drawRandomWords(IslandState& state, const GaParameters& params) {
    if (needsSecondDraw(params.geneBits)) {
        drawRandomValues(state, params);
        return;
    }
    rand15FlaggedPairs(processRandom, randomWords(state.fused).data(),
                       params.populationSize * params.dimension,
                       makeDrawDivisor(params.dimension + 1), triggerFlag);
    state.fused.wordsDrawn = true;
}

// The write does not block, as the standard sequence's: the host leaves the
// words alone until the blocking read at the end of the generation.
void enqueueFusedBreeding(IslandState& state) {
    FusedBreeding& fused = state.fused;
    packParents(state.firstParent, state.secondParent, parentWords(fused));
    if (!fused.wordsDrawn)
        packRandomWords(state.randomCross, state.randomMutate, randomWords(fused));
    fused.wordsDrawn = false;
    writeNonBlocking(state.device, fused.wordsBuffer, bytesOf(fused.words), fused.words.data());
    checkCl(state.device,
            clEnqueueNDRangeKernel(state.device.command_queue, state.program.kernels[fused.kernel],
                                   2, nullptr, fused.workSize, nullptr, 0, nullptr, nullptr),
            "clEnqueueNDRangeKernel");
}
