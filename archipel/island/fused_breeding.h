// The fused device sequence (DeviceSequence::fused): a generation's breeding
// on the device in one write (the random values packed one word per gene,
// then both parents packed one word per position), one launch of
// breedGeneration (archipel/kernels/fused_breeding.cl; breedGenerationInBounds
// with bounds per variable) and the standard sequence's reads.
// The genes, decoded values and fitness equal the standard sequence's for
// the same random values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/island/breeder.h"
#include "archipel/island/device_island.h"

// The fused kernels' names, as in their text: the generation's kernel, and
// the set-up kernel that fills its table of decoded genes; with bounds per
// variable the generation's kernel that decodes in them, without a table.
inline constexpr const char* fusedKernelName = "breedGeneration";
inline constexpr const char* decodeTableKernelName = "decodeGeneTable";
inline constexpr const char* fusedInBoundsKernelName = "breedGenerationInBounds";

// The parents' genes side by side, one word per position: the first's low 16
// bits, the second's in the high 16 (the widest gene has 16 bits).
void packParents(std::span<const Gene> first, std::span<const Gene> second,
                 std::span<std::uint32_t> words);

class FusedDeviceBreeder final : public DeviceBreeder {
public:
    explicit FusedDeviceBreeder(const GaParameters& params);

    // The island's kernel source with the fused kernel appended.
    bool load(const GaParameters& params, int rank, const char* kernelFile) override;
    // The island's buffers and kernels, then the fused sequence's buffers,
    // the launch that fills the table of decoded genes (by the device's own
    // arithmetic) and the fused kernel's arguments. With bounds per variable
    // there is no table: the kernel decodes each child in its variable's
    // bounds, from the island's buffers of bounds.
    bool open(IslandState& state, const GaParameters& params, int rank, const DevicePick* pick,
              std::FILE* announcements) override;
    // drawGenerationWords straight into the random words, saving the arrays
    // of masks and mutation values and the pass that packs them.
    // Under mutation words, drawPackedMutationWords into the same words.
    void drawGeneration(const GaParameters& params) override;
    // The write and the launch of one generation from state's parents and
    // the random words; the reads are the standard sequence's.
    void breed(IslandState& state, const GaParameters& params) override;

    // Binds the arguments of the kernel at the fused kernel's place: the
    // fused buffers (the island's bounds with bounds per variable), then the
    // island's genes and decoded values.
    void bindKernelArguments();
    // The generation kernel's place among the program's kernels.
    std::size_t kernelPlace() const { return kernel_; }
    // The generation's random words, one per gene, which drawGeneration
    // fills (the form of drawGenerationWords).
    std::span<std::uint32_t> randomWords();

private:
    std::span<std::uint32_t> parentWords();
    void fillDecodedGenes();
    cl_mem createBuffer(cl_mem_flags flags, std::size_t bytes);

    // One word per gene (crossover mask | trigger bit 31, or the mask's low
    // 16 bits | the mutation word in the high 16), then one per
    // position (first's gene | second's gene << 16): one array, so that a
    // generation's inputs reach the device in one write.
    std::vector<std::uint32_t> words_;
    bool inBounds_ = false;  // each variable decodes in its own bounds (GaParameters::bounds)
    cl_mem wordsBuffer_ = nullptr;
    cl_mem decodedGenesBuffer_ = nullptr;  // every gene's decoded value, filled at set-up
    std::size_t kernel_ = 0;            // the generation kernel's place among the program's kernels
    std::size_t tableKernel_ = 0;       // decodeGeneTable's, without bounds per variable
    std::size_t workSize_[2] = {0, 0};  // dimension x populationSize
};
