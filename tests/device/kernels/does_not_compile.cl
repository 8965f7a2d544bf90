// A vecAdd that the compiler rejects: the offset it adds is never declared.
__kernel void vecAdd(__global int* mem) {
    mem[get_global_id(0)] += undeclaredOffset;
}
