/*
 * Turns the build's ARCHIPEL_KERNEL_FILE macro into a constant other sources can link to.
 */
#include "archipel/kernel_file.h"

const char* const archipelKernelFile = ARCHIPEL_KERNEL_FILE;
