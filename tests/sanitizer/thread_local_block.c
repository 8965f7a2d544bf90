// A library loaded at run time with one pointer-sized thread-local variable:
// each thread that first touches it gets a block of its own from malloc.
__thread void* heldByThread;

void** threadLocalSlot(void) {
    return &heldByThread;
}
