/* A library preloaded into a job's processes (LD_PRELOAD) that writes the
 * source every clCreateProgramWithSource call receives, its strings joined
 * as the driver joins them, to a file of its own in the folder named by
 * PROGRAM_SOURCE_FOLDER (program.<pid>.<call>): how a test sees the exact
 * bytes a job compiles. Each call then passes on to the OpenCL library. */
#define _GNU_SOURCE
#include <CL/cl.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef cl_program (*CreateProgramWithSource)(cl_context, cl_uint, const char**, const size_t*,
                                              cl_int*);

static void recordSource(cl_uint count, const char** strings, const size_t* lengths) {
    static int calls = 0;
    const char* folder = getenv("PROGRAM_SOURCE_FOLDER");
    if (!folder) return;
    char path[4096];
    snprintf(path, sizeof path, "%s/program.%ld.%d", folder, (long)getpid(), calls++);
    FILE* file = fopen(path, "wb");
    if (!file) {
        fprintf(stderr, "program_source_record: cannot write %s\n", path);
        abort();
    }
    for (cl_uint i = 0; i < count; ++i) {
        /* A length of 0, or no lengths, marks a string ended by its zero byte. */
        const size_t length = lengths && lengths[i] ? lengths[i] : strlen(strings[i]);
        fwrite(strings[i], 1, length, file);
    }
    fclose(file);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count,
                                                              const char** strings,
                                                              const size_t* lengths,
                                                              cl_int* errcode_ret) {
    static CreateProgramWithSource entry = NULL;
    if (!entry) {
        void* found = dlsym(RTLD_NEXT, "clCreateProgramWithSource");
        if (!found) {
            fprintf(stderr, "program_source_record: clCreateProgramWithSource not found\n");
            abort();
        }
        memcpy(&entry, &found, sizeof found);
    }
    if (strings) recordSource(count, strings, lengths);
    return entry(context, count, strings, lengths, errcode_ret);
}
