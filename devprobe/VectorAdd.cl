// vecAdd adds to every element of the buffer its own index: one work item
// per element, so the 256 values 0, 1, ..., 255 that devprobe uploads come
// back as 0, 2, 4, ..., 510 (element i holds 2 * i).
__kernel void vecAdd(__global int* mem) {
    const size_t i = get_global_id(0);
    mem[i] += (int)i;
}
