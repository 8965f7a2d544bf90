// The text of a user's fitness function (--fitness FILE.cl) in the island's
// program: it joins the island's kernels with a fourth kernel,
// evaluateFitness, that calls it once per individual (user_fitness.h
// evaluates with it).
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

#include <string>

#include "common/cl_device.h"

// Appends the fitness kernel and the text of the file at path to source.
// Returns false, after one line on standard error naming the file, when the
// file cannot be read, is empty, or does not fit in the source buffer.
bool appendUserFitness(KernelSource& source, const std::string& path, int rank);

// The directive that makes the compiler's log name path and its own lines
// for the text after it: #line 1 "path", the path as a string literal.
std::string lineDirectiveFor(const std::string& path);

// One line on standard error after a failed build of the island's program
// with the user's file (the compiler's log is above it).
void reportUserFitnessBuildFailure(const std::string& path, int rank);
