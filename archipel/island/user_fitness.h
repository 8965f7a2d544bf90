// A user's fitness function (--fitness FILE.cl) on the island's device: its
// text joins the island's kernels in one program, with a fourth kernel,
// evaluateFitness, that calls it once per individual.
//
// The user's text follows the island's kernels after a `#line 1 "FILE"`
// directive, so the compiler's log names the user's file and its own line
// numbers. #line is part of the C99 preprocessor that OpenCL C inherits, and
// clang-based compilers (PoCL, and the GPU vendors' drivers) honour it; one
// program also keeps the 1.2 host path of a single clBuildProgram, where
// separate compilation and linking is optional for drivers to do well.
// Before the directive stands the prototype the kernel calls, so a user
// definition with another signature is a compile error in the user's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archipel/island/island_state.h"

// Appends the fitness kernel and the text of the file at path to source.
// Returns false, after one line on standard error naming the file, when the
// file cannot be read, is empty, or does not fit in the source buffer.
bool appendUserFitness(KernelSource& source, const std::string& path, int rank);

// One line on standard error after a failed build of the island's program
// with the user's file (the compiler's log is above it).
void reportUserFitnessBuildFailure(const std::string& path, int rank);

// Selection only replaces a value by a strictly smaller one, so a NaN never
// wins; but a NaN parent would never be replaced either. Values read from the
// device therefore count a NaN as +infinity: worse than every number, and
// replaced by the first finite one.
void countNaNAsWorst(float* values, std::size_t count);

// Runs evaluateFitness over the first rows rows of the device's decoded
// population, into the device's fitness buffer. Does not wait.
void launchFitness(IslandState& state, std::uint32_t rows);

// The user's fitness of one decoded row, evaluated on the device: the row is
// written over row 0 of the decoded population, which the next generation's
// decoding overwrites anyway. Blocks.
float deviceRowFitness(IslandState& state, const float* values, std::uint32_t dimension);
