/* A library preloaded into a job's processes (LD_PRELOAD) that counts the
 * MPI calls each process makes, by function and tag, and writes the counts
 * to a file of its own when the process finalises MPI: how a test sees
 * every call a job makes, its local probes included. Point-to-point calls
 * are counted by tag; collectives and communicator creation, which no
 * process of the documented protocol makes, are counted under tag -1.
 *
 * It is not linked against an MPI library: the launcher, which never calls
 * MPI, loads it too. Each call passes on to the library's profiling entry
 * (PMPI_...), found when first needed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_COUNTED 256

struct Count {
    const char* function;
    int tag;
    unsigned long long calls;
};

static struct Count counts[MAX_COUNTED];
static int countsUsed = 0;

static void countCall(const char* function, int tag) {
    for (int i = 0; i < countsUsed; ++i) {
        if (counts[i].tag == tag && strcmp(counts[i].function, function) == 0) {
            ++counts[i].calls;
            return;
        }
    }
    if (countsUsed == MAX_COUNTED) return;
    counts[countsUsed++] = (struct Count){function, tag, 1};
}

static void* libraryEntry(const char* name) {
    void* entry = dlsym(RTLD_NEXT, name);
    if (!entry) entry = dlsym(RTLD_DEFAULT, name);
    if (!entry) {
        fprintf(stderr, "mpi_call_count: %s not found\n", name);
        abort();
    }
    return entry;
}

/* The library's profiling entry of name, looked up on the first call. */
#define PASS_ON(name)                               \
    static __typeof__(&P##name) name##Entry = NULL; \
    if (!name##Entry) {                             \
        void* entry = libraryEntry("P" #name);      \
        memcpy(&name##Entry, &entry, sizeof entry); \
    }

/* One line per function and tag: "MPI_Iprobe 0 1234". */
static void writeCounts(void) {
    const char* folder = getenv("MPI_CALL_COUNT_FOLDER");
    if (!folder) return;
    char path[4096];
    snprintf(path, sizeof path, "%s/calls.%ld", folder, (long)getpid());
    FILE* file = fopen(path, "w");
    if (!file) return;
    for (int i = 0; i < countsUsed; ++i) {
        fprintf(file, "%s %d %llu\n", counts[i].function, counts[i].tag, counts[i].calls);
    }
    fclose(file);
}

int MPI_Finalize(void) {
    PASS_ON(MPI_Finalize);
    writeCounts();
    return MPI_FinalizeEntry();
}

int MPI_Isend(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
              MPI_Request* request) {
    PASS_ON(MPI_Isend);
    countCall("MPI_Isend", tag);
    return MPI_IsendEntry(buf, count, type, dest, tag, comm, request);
}

int MPI_Send(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
    PASS_ON(MPI_Send);
    countCall("MPI_Send", tag);
    return MPI_SendEntry(buf, count, type, dest, tag, comm);
}

int MPI_Ssend(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
    PASS_ON(MPI_Ssend);
    countCall("MPI_Ssend", tag);
    return MPI_SsendEntry(buf, count, type, dest, tag, comm);
}

int MPI_Recv(void* buf, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
             MPI_Status* status) {
    PASS_ON(MPI_Recv);
    countCall("MPI_Recv", tag);
    return MPI_RecvEntry(buf, count, type, source, tag, comm, status);
}

int MPI_Irecv(void* buf, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
              MPI_Request* request) {
    PASS_ON(MPI_Irecv);
    countCall("MPI_Irecv", tag);
    return MPI_IrecvEntry(buf, count, type, source, tag, comm, request);
}

int MPI_Iprobe(int source, int tag, MPI_Comm comm, int* flag, MPI_Status* status) {
    PASS_ON(MPI_Iprobe);
    countCall("MPI_Iprobe", tag);
    return MPI_IprobeEntry(source, tag, comm, flag, status);
}

int MPI_Probe(int source, int tag, MPI_Comm comm, MPI_Status* status) {
    PASS_ON(MPI_Probe);
    countCall("MPI_Probe", tag);
    return MPI_ProbeEntry(source, tag, comm, status);
}

int MPI_Barrier(MPI_Comm comm) {
    PASS_ON(MPI_Barrier);
    countCall("MPI_Barrier", -1);
    return MPI_BarrierEntry(comm);
}

int MPI_Ibarrier(MPI_Comm comm, MPI_Request* request) {
    PASS_ON(MPI_Ibarrier);
    countCall("MPI_Ibarrier", -1);
    return MPI_IbarrierEntry(comm, request);
}

int MPI_Bcast(void* buf, int count, MPI_Datatype type, int root, MPI_Comm comm) {
    PASS_ON(MPI_Bcast);
    countCall("MPI_Bcast", -1);
    return MPI_BcastEntry(buf, count, type, root, comm);
}

int MPI_Allreduce(const void* in, void* out, int count, MPI_Datatype type, MPI_Op op,
                  MPI_Comm comm) {
    PASS_ON(MPI_Allreduce);
    countCall("MPI_Allreduce", -1);
    return MPI_AllreduceEntry(in, out, count, type, op, comm);
}

int MPI_Reduce(const void* in, void* out, int count, MPI_Datatype type, MPI_Op op, int root,
               MPI_Comm comm) {
    PASS_ON(MPI_Reduce);
    countCall("MPI_Reduce", -1);
    return MPI_ReduceEntry(in, out, count, type, op, root, comm);
}

int MPI_Gather(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
               MPI_Datatype outType, int root, MPI_Comm comm) {
    PASS_ON(MPI_Gather);
    countCall("MPI_Gather", -1);
    return MPI_GatherEntry(in, inCount, inType, out, outCount, outType, root, comm);
}

int MPI_Allgather(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
                  MPI_Datatype outType, MPI_Comm comm) {
    PASS_ON(MPI_Allgather);
    countCall("MPI_Allgather", -1);
    return MPI_AllgatherEntry(in, inCount, inType, out, outCount, outType, comm);
}

int MPI_Comm_dup(MPI_Comm comm, MPI_Comm* created) {
    PASS_ON(MPI_Comm_dup);
    countCall("MPI_Comm_dup", -1);
    return MPI_Comm_dupEntry(comm, created);
}

int MPI_Comm_split(MPI_Comm comm, int color, int key, MPI_Comm* created) {
    PASS_ON(MPI_Comm_split);
    countCall("MPI_Comm_split", -1);
    return MPI_Comm_splitEntry(comm, color, key, created);
}

int MPI_Comm_split_type(MPI_Comm comm, int type, int key, MPI_Info info, MPI_Comm* created) {
    PASS_ON(MPI_Comm_split_type);
    countCall("MPI_Comm_split_type", -1);
    return MPI_Comm_split_typeEntry(comm, type, key, info, created);
}

int MPI_Comm_create(MPI_Comm comm, MPI_Group group, MPI_Comm* created) {
    PASS_ON(MPI_Comm_create);
    countCall("MPI_Comm_create", -1);
    return MPI_Comm_createEntry(comm, group, created);
}
