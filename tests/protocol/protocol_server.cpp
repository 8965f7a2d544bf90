// A migration server written against the job's documented messages alone,
// with plain MPI calls: it counts one ready message (tag 0) from every island,
// starts them all (tag 0), takes chromosomes (tag 10) and requests (tag 2),
// answers a request with the last chromosome of every other island that has
// sent one (tag 10 + the island's rank), and ends when every island has sent
// its result (tag 3). It stands for a server of another build or language
// that islands of ours must work with; every message's size is checked.
//
// Standard output, once every result is in: one line per island,
// "protocol server: island R ready 1 chromosomes C requests Q result V",
// then the results on one line, each "%f ".
#include <mpi.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int tagStart = 0, tagRequest = 2, tagResult = 3, tagGenes = 10;
constexpr int dimension = 20;

struct Island {
    int ready = 0, chromosomes = 0, requests = 0;
    bool reported = false;
    float result = 0.0f;
    std::vector<unsigned> row;
};

bool pending(int source, int tag, MPI_Datatype type, int expectedCount) {
    MPI_Status status;
    int flag = 0;
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &flag, &status);
    if (!flag) return false;
    int count = 0;
    MPI_Get_count(&status, type, &count);
    if (count != expectedCount) {
        std::fprintf(stderr, "protocol server: tag %d from %d carries %d elements, not %d\n", tag,
                     source, count, expectedCount);
        MPI_Abort(MPI_COMM_WORLD, 3);
    }
    return true;
}

float takeValue(int source, int tag) {
    float value = 0.0f;
    MPI_Recv(&value, 1, MPI_FLOAT, source, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int size = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    std::vector<Island> islands(size);
    std::vector<MPI_Request> requests;
    std::vector<std::vector<unsigned>> outgoing;
    outgoing.reserve(1 << 16);
    float someValue = 0.0f;

    int ready = 0;
    while (ready < size - 1) {
        for (int r = 1; r < size; ++r) {
            if (pending(r, tagStart, MPI_FLOAT, 1)) {
                (void)takeValue(r, tagStart);
                ++islands[r].ready;
                ++ready;
            }
        }
    }
    for (int r = 1; r < size; ++r) {
        requests.emplace_back();
        MPI_Isend(&someValue, 1, MPI_FLOAT, r, tagStart, MPI_COMM_WORLD, &requests.back());
    }
    int results = 0;
    while (results < size - 1) {
        for (int r = 1; r < size; ++r) {
            Island& island = islands[r];
            if (!island.reported && pending(r, tagResult, MPI_FLOAT, 1)) {
                island.result = takeValue(r, tagResult);
                island.reported = true;
                ++results;
            }
            if (pending(r, tagRequest, MPI_FLOAT, 1)) {
                (void)takeValue(r, tagRequest);
                ++island.requests;
                for (int other = 1; other < size; ++other) {
                    if (other == r || islands[other].row.empty() ||
                        outgoing.size() == outgoing.capacity())
                        continue;
                    outgoing.push_back(islands[other].row);
                    requests.emplace_back();
                    MPI_Isend(outgoing.back().data(), dimension, MPI_UNSIGNED, r, tagGenes + r,
                              MPI_COMM_WORLD, &requests.back());
                }
            }
            if (pending(r, tagGenes, MPI_UNSIGNED, dimension)) {
                island.row.assign(dimension, 0);
                MPI_Recv(island.row.data(), dimension, MPI_UNSIGNED, r, tagGenes, MPI_COMM_WORLD,
                         MPI_STATUS_IGNORE);
                ++island.chromosomes;
            }
        }
    }
    for (int r = 1; r < size; ++r) {
        const Island& island = islands[r];
        std::printf("protocol server: island %d ready %d chromosomes %d requests %d result %f\n", r,
                    island.ready, island.chromosomes, island.requests, island.result);
    }
    for (int r = 1; r < size; ++r) std::printf("%f ", islands[r].result);
    std::printf("\n");
    std::fflush(stdout);
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    MPI_Finalize();
    return 0;
}
