// Symbolic names of OpenCL status codes, for diagnostics that read like
// "clBuildProgram: CL_BUILD_PROGRAM_FAILURE (-11)".
#pragma once

#include <CL/cl.h>

// The name of an OpenCL 1.2 status code (or of the ICD loader's
// CL_PLATFORM_NOT_FOUND_KHR); "unknown OpenCL status" for any other value.
const char* clStatusName(cl_int status);
