// Where a program finds its kernel source file when it is not told another.
#pragma once

#include <string>

// The kernel file configuredPath names, as the program was built with it: an
// absolute path as it is (the build tree's programs read the source tree's
// kernels), a relative one relative to the folder that holds the program's
// own executable, found from /proc/self/exe (the installed programs read
// ../share/archipel/<file> beside their bin folder, wherever the installed
// tree was put or moved). When the executable cannot be found, the relative
// path is returned as it is; the failed read names it.
std::string defaultKernelFile(const char* configuredPath);
