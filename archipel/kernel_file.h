// The kernel source file that this build of archipel reads at run time. It is
// fixed when the program is built (see ARCHIPEL_KERNEL_FILE in the build).
#pragma once

extern const char* const archipelKernelFile;
