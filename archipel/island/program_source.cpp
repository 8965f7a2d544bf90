/*
 * Extends a kernel source already in memory with its optional parts, the user fitness first and
 * the sequence's kernel last, and stops at the first one that fails. With neither part the source
 * stays as it was.
 */
#include "archipel/island/program_source.h"

#include <cstdio>
#include <cstring>

#include "archipel/island/user_fitness_source.h"

namespace {

bool appendSequenceKernel(KernelSource& source, const ProgramParts& parts, int rank) {
    // The operators again, for a kernel file without them: their include
    // guard skips them after the shipped kernel file, which holds them.
    const std::string text = std::string("\n#line 1 \"operators.h\"\n") + operatorsHeaderText +
                             "\n#line 1 \"" + parts.sequenceFile + "\"\n" +
                             parts.sequenceKernelText;
    // Checked before the copy, so a text that does not fit leaves source as this function received
    // it; a total equal to the capacity still passes.
    if (source.source_size + text.size() > kernelSourceCapacity) {
        std::fprintf(stderr,
                     "rank %d: --device-sequence '%s': the kernel source %s and the %s kernel "
                     "together must fit in %zu bytes\n",
                     rank, parts.sequenceName, source.path.c_str(), parts.sequenceName,
                     kernelSourceCapacity);
        return false;
    }
    std::memcpy(source.source_str + source.source_size, text.data(), text.size());
    source.source_size += text.size();
    return true;
}

}  // namespace

bool assembleProgramSource(KernelSource& source, const ProgramParts& parts, int rank) {
    if (!parts.fitnessPath.empty() && !appendUserFitness(source, parts.fitnessPath, rank)) {
        return false;
    }
    // A null kernel text means there is nothing to append, which counts as success.
    return !parts.sequenceKernelText || appendSequenceKernel(source, parts, rank);
}
