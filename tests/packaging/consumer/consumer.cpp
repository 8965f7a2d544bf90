// Prints what the package told its build, one "name path" a line, for the
// test to check against the installed tree.
#include <cstdio>

#ifdef HAS_OBJECTIVE_HEADER
#include <archipel/objective.h>
#endif

int main() {
    std::printf("imported-archipel %s\n", IMPORTED_ARCHIPEL);
    std::printf("imported-devprobe %s\n", IMPORTED_DEVPROBE);
    std::printf("archipel-executable %s\n", ARCHIPEL_EXECUTABLE);
    std::printf("kernel-dir %s\n", ARCHIPEL_KERNEL_DIR);
#ifdef HAS_OBJECTIVE_HEADER
    std::printf("objective-header yes\n");
#endif
    return 0;
}
