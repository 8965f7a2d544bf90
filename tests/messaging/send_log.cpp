#include "tests/messaging/send_log.h"

#include <mpi.h>

std::ostream& operator<<(std::ostream& out, const SentMessage& sent) {
    return out << "{dest " << sent.dest << ", tag " << sent.tag << "}";
}

std::vector<SentMessage>& sendLog() {
    static std::vector<SentMessage> log;
    return log;
}

// Defined in the test program, this takes the place of the library's
// MPI_Isend for every caller in the process; PMPI_Isend is the library's own.
extern "C" int MPI_Isend(const void* buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm, MPI_Request* request) {
    if (comm == MPI_COMM_WORLD) sendLog().push_back({dest, tag});
    return PMPI_Isend(buf, count, datatype, dest, tag, comm, request);
}
