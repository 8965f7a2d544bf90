// The island's device buffers. One table describes each buffer once (flags,
// the host data it mirrors, its place among the set-up uploads and in the
// teardown, its kernel arguments); creation, upload, argument binding and
// release all follow that table, so a buffer cannot be created without being
// released.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/breeder.h"
#include "archipel/island/island_kernels.h"
#include "common/cl_device.h"

struct IslandState;

template <typename T>
std::size_t bytesOf(const std::vector<T>& array) {
    return sizeof(T) * array.size();
}

// Enqueues a write of data that does not block: the host leaves data alone
// until a later blocking command.
void writeNonBlocking(ClDevice& device, cl_mem buffer, std::size_t bytes, const void* data);

// One argument of one kernel.
struct KernelArgument {
    IslandKernel kernel;
    cl_uint slot;
    IslandBuffer buffer;
};

// The buffer's name as the kernels' host code calls it ("d_chromosomes"), for
// diagnostics and tests.
const char* islandBufferName(IslandBuffer buffer);

// The orders the device sees the buffers in. Evaluation::device adds the
// fitness buffer and the evaluateFitness kernel's arguments; Evaluation::host
// is exactly the ten buffers of a run of a built-in problem.
std::vector<IslandBuffer> islandBuffersInCreationOrder(Evaluation evaluation = Evaluation::host);
// only the buffers written at set-up
std::vector<IslandBuffer> islandBuffersInUploadOrder(Evaluation evaluation = Evaluation::host);
std::vector<IslandBuffer> islandBuffersInReleaseOrder(Evaluation evaluation = Evaluation::host);
// kernel by kernel, slot by slot
std::vector<KernelArgument> islandKernelArguments(Evaluation evaluation = Evaluation::host);

// What the buffers mirror: the island's arrays, the device island's random
// values and the run's parameters.
struct MirrorSources {
    const IslandState& state;
    const RandomValues& random;
    const GaParameters& params;
};

// The functions below take the buffers a run has where it evaluates.

// Creates every buffer, sized like the host data it mirrors; the island's
// arrays and the random values must be allocated.
void createIslandBuffers(ClDevice& device, Evaluation evaluation, const MirrorSources& from,
                         IslandBufferHandles& buffers);

// Blocking writes of the initial host data.
void uploadInitialBuffers(ClDevice& device, Evaluation evaluation, const MirrorSources& from,
                          const IslandBufferHandles& buffers);

// Binds every kernel argument.
void bindIslandBuffers(ClDevice& device, Evaluation evaluation, const ClProgram& program,
                       const IslandBufferHandles& buffers);

// The island's buffers' handles in release order, for closeClDevice (a
// sequence's own buffers follow them: DeviceIsland::release).
std::vector<cl_mem> islandBufferHandlesToRelease(Evaluation evaluation,
                                                 const IslandBufferHandles& buffers);
