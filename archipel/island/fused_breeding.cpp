/*
 * Breeds a generation on the device from one host array that holds the random words first and the
 * packed parents after them. open creates the buffers and binds the kernel arguments once; from
 * then on a generation is drawGeneration, then breed, which packs the parents, queues one write
 * and one launch and has the island read the results back. OpenCL faults gather in the device's
 * failed flag, which the set-up steps test before they go on.
 */
#include "archipel/island/fused_breeding.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archipel/ga/gene_draws.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/mutation_draws.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/island_buffers.h"
#include "archipel/island/island_state.h"
#include "archipel/island/program_source.h"
#include "archipel/kernels/operators.h"

namespace {

// The parent word's layout, as the kernel reads it (operators.h).
constexpr std::uint32_t secondParentShift = PARENT_WORD_SHIFT;
constexpr std::uint32_t parentGeneMask = PARENT_GENE_MASK;
// A wider gene would lose bits in packParents: the mask would cut the first parent's and the shift
// would push out the second's.
static_assert(maxGeneBits <= secondParentShift, "a parent's gene fits in half a word");
// The table of decoded genes: every gene of the widest width (the kernel's
// DECODED_GENE_MASK).
constexpr std::size_t decodedGeneEntries = std::size_t{1} << maxGeneBits;

// Slot i takes buffers[i], so the caller's array must follow the order of the kernel's parameters.
void bindArguments(DeviceIsland& island, std::size_t kernel, std::span<const cl_mem> buffers) {
    for (cl_uint slot = 0; slot < buffers.size(); ++slot) {
        checkCl(
            island.device,
            clSetKernelArg(island.program.kernels[kernel], slot, sizeof(cl_mem), &buffers[slot]),
            "clSetKernelArg");
    }
}

}  // namespace

void packParents(std::span<const Gene> first, std::span<const Gene> second,
                 std::span<std::uint32_t> words) {
    // The length comes from words, so both parents need at least that many genes. With 16-bit
    // halves, genes 5 and 3 pack to 0x00030005.
    for (std::size_t j = 0; j < words.size(); ++j) {
        words[j] = (first[j] & parentGeneMask) | (second[j] << secondParentShift);
    }
}

FusedDeviceBreeder::FusedDeviceBreeder(const GaParameters& params)
    : DeviceBreeder(params), inBounds_(params.bounds.has_value()) {
    // The size_t factor widens the product before it is formed. Dimension 10 and population 100
    // give 10 + 1000 = 1010 words. The array keeps this size, as the device buffer and both spans
    // are cut from it.
    words_.resize(params.dimension + std::size_t{params.populationSize} * params.dimension);
    // Besides being the launch's first extent, this is the count that parentWords and randomWords
    // split the array by.
    workSize_[0] = params.dimension;
    workSize_[1] = params.populationSize;
}

bool FusedDeviceBreeder::load(const GaParameters& params, int rank, const char* kernelFile) {
    return island_.loadSource(params, rank, kernelFile,
                              {fusedBreedingKernelText, "fused", "fused_breeding.cl", {}});
}

std::span<std::uint32_t> FusedDeviceBreeder::parentWords() {
    return std::span(words_).last(workSize_[0]);
}

std::span<std::uint32_t> FusedDeviceBreeder::randomWords() {
    return std::span(words_).first(words_.size() - workSize_[0]);
}

cl_mem FusedDeviceBreeder::createBuffer(cl_mem_flags flags, std::size_t bytes) {
    cl_int status = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(island_.device.context, flags, bytes, nullptr, &status);
    checkCl(island_.device, status, "clCreateBuffer");
    // The island's list keeps the handle; this class has no release of its own.
    island_.sequenceBuffers.push_back(buffer);
    return buffer;
}

void FusedDeviceBreeder::fillDecodedGenes() {
    const auto& buffers = island_.buffers;
    const cl_mem arguments[] = {decodedGenesBuffer_, buffers[minBuffer], buffers[maxBuffer],
                                buffers[maxIntValueBuffer]};
    bindArguments(island_, tableKernel_, arguments);
    if (island_.device.failed) return;
    // One work-item per table entry: 16-bit genes make 65536 entries, whatever width the run's
    // genes have.
    island_.launchOver(tableKernel_, decodedGeneEntries);
}

bool FusedDeviceBreeder::open(IslandState& state, const GaParameters& params, int rank,
                              const DevicePick* pick, std::FILE* announcements) {
    std::vector<const char*> names = islandKernelNames(island_.evaluation, inBounds_);
    if (!inBounds_) {
        // A kernel's place is the length of the list just before its name is added, so it must be
        // taken before the push. After five island kernels the table's is 5 and the generation's
        // 6, or 5 for the generation's when there are bounds.
        tableKernel_ = names.size();
        names.push_back(decodeTableKernelName);
    }
    kernel_ = names.size();
    names.push_back(inBounds_ ? fusedInBoundsKernelName : fusedKernelName);
    if (island_.open(state, params, rank, pick, announcements, names)) {
        wordsBuffer_ = createBuffer(CL_MEM_READ_ONLY, sizeof(std::uint32_t) * words_.size());
        if (!inBounds_) {
            decodedGenesBuffer_ =
                createBuffer(CL_MEM_READ_WRITE, decodedGeneEntries * sizeof(float));
            // The table is filled once, before the first generation reads it.
            if (!island_.device.failed) fillDecodedGenes();
        }
        if (!island_.device.failed) bindKernelArguments();
        // Called even when a step above failed; the return below reports the fault.
        island_.finishSetUp();
    }
    return !island_.device.failed;
}

// OpenCL keeps a kernel's arguments between launches, so breed sets none. If one of these buffers
// were replaced, this would have to run again.
void FusedDeviceBreeder::bindKernelArguments() {
    const auto& buffers = island_.buffers;
    if (inBounds_) {
        const cl_mem arguments[] = {wordsBuffer_,
                                    buffers[minBuffer],
                                    buffers[maxBuffer],
                                    buffers[maxIntValueBuffer],
                                    buffers[chromosomesBuffer],
                                    buffers[memoryBuffer]};
        bindArguments(island_, kernel_, arguments);
        return;
    }
    const cl_mem arguments[] = {wordsBuffer_, decodedGenesBuffer_, buffers[chromosomesBuffer],
                                buffers[memoryBuffer]};
    bindArguments(island_, kernel_, arguments);
}

void FusedDeviceBreeder::drawGeneration(const GaParameters& params) {
    if (drawsMutationWords(params.operators)) {
        drawPackedMutationWords(processRandom, randomWords(),
                                {island_.random.masks, island_.random.mutationValues}, params);
        // Going on would overwrite the words just drawn and advance processRandom a second time.
        return;
    }
    drawGenerationWords(processRandom, randomWords(), params);
}

// The write does not block, as the standard sequence's: the host leaves the
// words alone until the blocking read at the end of the generation.
void FusedDeviceBreeder::breed(IslandState& state, const GaParameters&) {
    // Packed this late because migrants may have replaced a parent since selection.
    packParents(state.firstParent, state.secondParent, parentWords());
    writeNonBlocking(island_.device, wordsBuffer_, sizeof(std::uint32_t) * words_.size(),
                     words_.data());
    // No event ties this launch to the write, so their order rests on the command queue.
    checkCl(island_.device,
            clEnqueueNDRangeKernel(island_.device.command_queue, island_.program.kernels[kernel_],
                                   2, nullptr, workSize_, nullptr, 0, nullptr, nullptr),
            "clEnqueueNDRangeKernel");
    island_.readBackGeneration(state);
}
