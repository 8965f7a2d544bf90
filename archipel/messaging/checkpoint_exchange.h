// The messages of checkpoints and resumes, exchanged only when the job was
// given --checkpoint or --resume, on two tags of their own above every
// migrant tag (N + 1 processes: migrants to island r on TAG_GENES + r, r <= N):
//
//   ask     server -> island r  checkpointAskTag    words: checkpoint number, the
//                                                   generation to answer at (0: the
//                                                   next boundary), 1 when the island
//                                                   stops there (a graceful stop of the
//                                                   synchronous schedule) else 0
//   state   island r -> server  checkpointStateTag  words: see below; an answer, or
//                                                   with --checkpoint the island's
//                                                   state after its last generation,
//                                                   before its report and result
//   resume  server -> island r  checkpointStateTag  words: the island's state bytes
//                                                   from the checkpoint (packed four to
//                                                   a word after their byte count); no
//                                                   words: the job does not start
//
// A state message's words: kind (stateAnswer, stateFinal), checkpoint
// number (0 for a final state), generations done, migrants received (low,
// high), the report's word count R and its words (island_report.h; R = 0
// when the run keeps no records), then the state bytes like a resume.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr std::uint32_t stateAnswer = 1;
inline constexpr std::uint32_t stateFinal = 2;

// How many tags the checkpoint messages take above the migrant tags.
inline constexpr int checkpointTags = 2;
int checkpointAskTag(int size);
int checkpointStateTag(int size);

struct CheckpointAsk {
    std::uint32_t number = 0;
    std::uint32_t atGeneration = 0;  // 0: the next boundary
    bool stopThere = false;
};

void sendCheckpointAsk(const CheckpointAsk& ask, int island, int size);
// Takes the ask pending from server, if any; never blocks.
bool takeCheckpointAsk(CheckpointAsk& ask, int server, int size);

struct IslandStateMessage {
    std::uint32_t kind = stateAnswer;
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    std::uint64_t migrantsReceived = 0;
    std::vector<std::uint32_t> reportWords;
    std::vector<std::uint8_t> state;
};

std::vector<std::uint32_t> encodeStateMessage(const IslandStateMessage& message);
// A message cut short decodes what it holds.
IslandStateMessage decodeStateMessage(std::span<const std::uint32_t> words);

void sendIslandState(const IslandStateMessage& message, int server, int size);
// Whether island's state message is pending; never blocks.
bool hasIslandState(int island, int size);
// Blocks until it is there.
IslandStateMessage recvIslandState(int island, int size);

// The bytes packed four to a word after their count, and back (a count
// beyond the words gives what they hold).
std::vector<std::uint32_t> packBytes(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> unpackBytes(std::span<const std::uint32_t> words);

// The server's resume message to island: its state, sent once every island
// knows that the job goes on (a refused checkpoint stops the job before).
void sendResumeState(std::span<const std::uint8_t> state, int island, int size);
// The island side: waits for it; false when it holds no state.
bool awaitResumeState(std::vector<std::uint8_t>& state, int server, int size);
