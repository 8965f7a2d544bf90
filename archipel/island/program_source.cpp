/*
 * Builds the island's program text in place, inside the fixed-size buffer of a KernelSource. The
 * operators are moved in front first, then the user's fitness text and the sequence's kernel are
 * appended, each step working from the source_size the one before it left. The first step that
 * fails ends the assembly with false.
 */
#include "archipel/island/program_source.h"

#include <cstdio>
#include <cstring>

#include "archipel/island/user_fitness_source.h"

namespace {

// The operators before the kernel file's text; the kernel file's lines keep
// their own numbers in the compiler's log.
bool prependOperators(KernelSource& source, int rank) {
    const std::string text = std::string(operatorsHeaderText) + "\n#line 1\n";
    // Checked before a byte moves, so a refused source keeps its text; a total equal to the
    // capacity still fits.
    if (source.source_size + text.size() > kernelSourceCapacity) {
        std::fprintf(stderr,
                     "rank %d: the kernel source %s and the operators' header together must fit "
                     "in %zu bytes\n",
                     rank, source.path.c_str(), kernelSourceCapacity);
        return false;
    }
    // The two ranges can overlap, hence memmove, and it must come before the copy below, which
    // overwrites the old start.
    std::memmove(source.source_str + text.size(), source.source_str, source.source_size);
    std::memcpy(source.source_str, text.data(), text.size());
    source.source_size += text.size();
    return true;
}

bool appendSequenceKernel(KernelSource& source, const ProgramParts& parts, int rank) {
    // The leading newline keeps #line at the start of a line even when the text before it ends
    // without one.
    const std::string text =
        std::string("\n#line 1 \"") + parts.sequenceFile + "\"\n" + parts.sequenceKernelText;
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
    if (!prependOperators(source, rank)) return false;
    if (!parts.fitnessPath.empty() && !appendUserFitness(source, parts.fitnessPath, rank)) {
        return false;
    }
    // No sequence kernel (null) counts as success.
    return !parts.sequenceKernelText || appendSequenceKernel(source, parts, rank);
}
