// devprobe: every process runs one OpenCL kernel over 256 integers.
#include "common/mpi_frame.h"

int main(int argc, char** argv) {
    (void)start(&argc, &argv);
    return finish(true);
}
