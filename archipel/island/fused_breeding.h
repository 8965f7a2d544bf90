// The fused device sequence (DeviceSequence::fused): a generation's breeding
// on the device in one write (the random values packed one word per gene,
// then both parents packed one word per position), one launch of
// breedGeneration (archipel/kernels/fused_breeding.cl) and the standard
// sequence's reads.
// The genes, decoded values and fitness equal the standard sequence's for
// the same random values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/island/island_state.h"

// The fused kernels' names, as in their text: the generation's kernel, and
// the set-up kernel that fills its table of decoded genes.
inline constexpr const char* fusedKernelName = "breedGeneration";
inline constexpr const char* decodeTableKernelName = "decodeGeneTable";

// The parents' genes side by side, one word per position: the first's low 16
// bits, the second's in the high 16 (the widest gene has 16 bits).
void packParents(std::span<const Gene> first, std::span<const Gene> second,
                 std::span<std::uint32_t> words);

// Appends the fused kernel's text to the island's kernel source; false,
// after saying so on standard error, when the source would grow past its
// capacity.
bool appendFusedKernel(KernelSource& source, int rank);

// Sizes the host arrays of the fused sequence.
void allocateFusedArrays(IslandState& state, const GaParameters& params);

// Creates the buffers of the fused sequence, enqueues the launch that fills
// the table of decoded genes and binds the fused kernel's arguments; the
// island's own buffers (min, max and max_int_value uploaded) and kernels
// must exist.
void prepareFusedBreeding(IslandState& state);

// Binds the arguments of the kernel at the fused kernel's place: the fused
// buffers, then the island's genes and decoded values.
void bindFusedKernelArguments(IslandState& state);

// A generation's random values for the fused sequence: for genes of up to 15
// bits straight into the random words (rand15FlaggedPairs, the same draws
// drawRandomValues takes), saving the arrays of masks and mutation values
// and the pass that packs them; wider genes, whose masks take a second
// draw after all pairs, through drawRandomValues.
void drawRandomWords(IslandState& state, const GaParameters& params);

// The writes and the launch of one generation's fused breeding, from the
// parents and random values of state (the words drawRandomWords drew, or
// else the arrays of masks and mutation values, packed); the reads are the
// standard sequence's.
void enqueueFusedBreeding(IslandState& state);
