/*
 * Answers placement questions with collectives over MPI_COMM_WORLD, so every rank has to make the
 * same calls in the same order, or the others wait. Temporary communicators and groups are freed
 * before the functions return.
 */
#include "common/node_place.h"

#include <mpi.h>

namespace {

int worldRankOf(MPI_Comm communicator, int rankThere) {
    MPI_Group world;
    MPI_Group group;
    MPI_Comm_group(MPI_COMM_WORLD, &world);
    MPI_Comm_group(communicator, &group);
    int worldRank = 0;
    MPI_Group_translate_ranks(group, 1, &rankThere, world, &worldRank);
    MPI_Group_free(&group);
    MPI_Group_free(&world);
    return worldRank;
}

}  // namespace

NodePlace findNodePlace(bool takesPart) {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm members = MPI_COMM_NULL;
    // A process that takes no part still joins this call, because the split is collective;
    // MPI_UNDEFINED gives it MPI_COMM_NULL and it leaves with the default place.
    MPI_Comm_split(MPI_COMM_WORLD, takesPart ? 0 : MPI_UNDEFINED, rank, &members);
    NodePlace place;
    if (members == MPI_COMM_NULL) return place;
    MPI_Comm node = MPI_COMM_NULL;
    MPI_Comm_split_type(members, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &node);
    MPI_Comm_rank(node, &place.localRank);
    MPI_Comm_size(node, &place.localSize);
    // Both splits use the world rank as key, so rank 0 of the node is its lowest participating
    // world rank.
    place.nodeLeader = worldRankOf(node, 0);
    MPI_Comm_free(&node);
    MPI_Comm_free(&members);
    return place;
}

int lowestRankWhere(bool condition) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // The world size stands for "no", being above every rank: in a job of 4 where ranks 2 and 3
    // agree, the minimum of 4, 4, 2, 3 is 2.
    const int mine = condition ? rank : size;
    int lowest = size;
    MPI_Allreduce(&mine, &lowest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    return lowest == size ? -1 : lowest;
}

std::vector<std::int32_t> gatherAtRankZero(std::span<const std::int32_t> values) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    std::vector<std::int32_t> gathered(rank == 0 ? values.size() * size : 0);
    MPI_Gather(values.data(), static_cast<int>(values.size()), MPI_INT32_T, gathered.data(),
               static_cast<int>(values.size()), MPI_INT32_T, 0, MPI_COMM_WORLD);
    return gathered;
}

std::string shareText(const std::string& text, int fromRank) {
    int length = static_cast<int>(text.size());
    MPI_Bcast(&length, 1, MPI_INT, fromRank, MPI_COMM_WORLD);
    std::string shared = text;
    // Receivers need the sender's length first, to have room for the characters.
    shared.resize(static_cast<std::size_t>(length));
    MPI_Bcast(shared.data(), length, MPI_CHAR, fromRank, MPI_COMM_WORLD);
    return shared;
}
