// An island written against the job's documented messages alone, with plain
// MPI calls: ready and start on tag 0, its best chromosome on tag 10, a
// request on tag 2, migrants on tag 10 + its rank, its result on tag 3. It
// stands for an island of another build or language that a server of ours
// must serve. Arguments: the value it reports as its result, and the gene
// its chromosome repeats (the server's record of the island is then that
// chromosome's value or the result, which the test makes equal).
//
// Standard output: "protocol island RANK: start migrants M", once it has
// sent its result.
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int serverRank = 0;
constexpr int tagStart = 0, tagRequest = 2, tagResult = 3, tagGenes = 10;
constexpr int dimension = 20;
constexpr int generations = 60;

bool pending(int source, int tag) {
    int flag = 0;
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
    return flag != 0;
}

struct Sends {
    std::vector<MPI_Request> requests;
    std::vector<std::vector<unsigned>> rows;
    std::vector<float> values = std::vector<float>(16);
    std::size_t nextValue = 0;

    void value(int tag, float v) {
        float& copy = values.at(nextValue++);
        copy = v;
        requests.emplace_back();
        MPI_Isend(&copy, 1, MPI_FLOAT, serverRank, tag, MPI_COMM_WORLD, &requests.back());
    }
    void genes(const std::vector<unsigned>& row) {
        rows.push_back(row);
        requests.emplace_back();
        MPI_Isend(rows.back().data(), dimension, MPI_UNSIGNED, serverRank, tagGenes, MPI_COMM_WORLD,
                  &requests.back());
    }
};

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (argc != 3) {
        std::fprintf(stderr, "protocol_island: RESULT GENE\n");
        MPI_Abort(MPI_COMM_WORLD, 2);
    }
    const float result = std::strtof(argv[1], nullptr);
    const std::vector<unsigned> chromosome(
        dimension, static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));

    Sends sends;
    sends.rows.reserve(generations);
    sends.value(tagStart, result);
    while (!pending(serverRank, tagStart)) {
    }
    int migrants = 0;
    for (int generation = 1; generation <= generations; ++generation) {
        if (generation % 20 == 0) sends.genes(chromosome);
        if (generation == 30) sends.value(tagRequest, result);
        MPI_Status status;
        int flag = 0;
        MPI_Iprobe(serverRank, tagGenes + rank, MPI_COMM_WORLD, &flag, &status);
        if (flag) {
            int count = 0;
            MPI_Get_count(&status, MPI_UNSIGNED, &count);
            std::vector<unsigned> migrant(dimension);
            MPI_Recv(migrant.data(), dimension, MPI_UNSIGNED, serverRank, tagGenes + rank,
                     MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            if (count != dimension) {
                std::fprintf(stderr, "protocol island %d: migrant of %d genes\n", rank, count);
                MPI_Abort(MPI_COMM_WORLD, 3);
            }
            ++migrants;
        }
    }
    sends.value(tagResult, result);
    MPI_Waitall(static_cast<int>(sends.requests.size()), sends.requests.data(),
                MPI_STATUSES_IGNORE);
    std::printf("protocol island %d: start migrants %d\n", rank, migrants);
    std::fflush(stdout);
    MPI_Finalize();
    return 0;
}
