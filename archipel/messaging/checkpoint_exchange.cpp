/*
 * Turns checkpoint asks, island states and resume states into 32-bit words and moves them between
 * server and islands. A state message is a fixed header, the report's words and then the packed
 * state bytes; decoding bounds both lengths by the words that really arrived. A resume carries
 * only packed bytes and shares the state tag, the direction telling the two apart. Nothing is kept
 * here between calls.
 */
#include "archipel/messaging/checkpoint_exchange.h"

#include <algorithm>
#include <cstring>

#include "archipel/messaging/message_layer.h"

namespace {

constexpr std::size_t stateHeaderWords = 6;

void putWide(std::vector<std::uint32_t>& words, std::uint64_t value) {
    words.push_back(static_cast<std::uint32_t>(value));
    words.push_back(static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

// Migrant tags end at TAG_GENES + size - 1, so with size 5 the ask takes TAG_GENES + 5 and the
// state TAG_GENES + 6. Both ends must pass the same size or they wait on different tags.
int checkpointAskTag(int size) {
    return TAG_GENES + size;
}

int checkpointStateTag(int size) {
    return TAG_GENES + size + 1;
}

void sendCheckpointAsk(const CheckpointAsk& ask, int island, int size) {
    const std::uint32_t words[3] = {ask.number, ask.atGeneration, ask.stopThere ? 1u : 0u};
    sendWords(words, 3, island, checkpointAskTag(size));
}

bool takeCheckpointAsk(CheckpointAsk& ask, int server, int size) {
    if (!hasMessage(server, checkpointAskTag(size))) return false;
    const std::vector<std::uint32_t> words = recvWords(server, checkpointAskTag(size));
    // Words that did not arrive read as 0, which asks for an answer at the next boundary without a
    // stop.
    ask.number = words.size() > 0 ? words[0] : 0;
    ask.atGeneration = words.size() > 1 ? words[1] : 0;
    ask.stopThere = words.size() > 2 && words[2] != 0;
    return true;
}

std::vector<std::uint32_t> packBytes(std::span<const std::uint8_t> bytes) {
    // Rounds up to whole words, the rest zero: 5 bytes take 1 + 2 words, and no bytes still give
    // the count word.
    std::vector<std::uint32_t> words(1 + (bytes.size() + 3) / 4, 0);
    words[0] = static_cast<std::uint32_t>(bytes.size());
    if (!bytes.empty()) std::memcpy(words.data() + 1, bytes.data(), bytes.size());
    return words;
}

std::vector<std::uint8_t> unpackBytes(std::span<const std::uint32_t> words) {
    if (words.empty()) return {};
    const std::size_t available = (words.size() - 1) * 4;
    const std::size_t count = std::min<std::size_t>(words[0], available);
    std::vector<std::uint8_t> bytes(count);
    if (count > 0) std::memcpy(bytes.data(), words.data() + 1, count);
    return bytes;
}

std::vector<std::uint32_t> encodeStateMessage(const IslandStateMessage& message) {
    std::vector<std::uint32_t> words = {message.kind, message.number, message.generation};
    putWide(words, message.migrantsReceived);
    words.push_back(static_cast<std::uint32_t>(message.reportWords.size()));
    words.insert(words.end(), message.reportWords.begin(), message.reportWords.end());
    const std::vector<std::uint32_t> state = packBytes(message.state);
    words.insert(words.end(), state.begin(), state.end());
    return words;
}

IslandStateMessage decodeStateMessage(std::span<const std::uint32_t> words) {
    IslandStateMessage message;
    if (words.size() < stateHeaderWords) return message;
    message.kind = words[0];
    message.number = words[1];
    message.generation = words[2];
    message.migrantsReceived = words[3] | (std::uint64_t{words[4]} << 32);
    // The size check above keeps this subtraction from wrapping. With 10 words and a count of 3,
    // the report is words 6 to 8 and the state starts at word 9; a count of 9 is cut to 4 and
    // leaves no state.
    const std::size_t reportWords = std::min<std::size_t>(words[5], words.size() - 6);
    message.reportWords.assign(words.begin() + 6, words.begin() + 6 + reportWords);
    message.state = unpackBytes(words.subspan(6 + reportWords));
    return message;
}

void sendIslandState(const IslandStateMessage& message, int server, int size) {
    const std::vector<std::uint32_t> words = encodeStateMessage(message);
    sendWords(words.data(), words.size(), server, checkpointStateTag(size));
}

bool hasIslandState(int island, int size) {
    return hasMessage(island, checkpointStateTag(size));
}

IslandStateMessage recvIslandState(int island, int size) {
    return decodeStateMessage(recvWords(island, checkpointStateTag(size)));
}

void sendResumeState(std::span<const std::uint8_t> state, int island, int size) {
    const std::vector<std::uint32_t> words = packBytes(state);
    sendWords(words.data(), words.size(), island, checkpointStateTag(size));
}

bool awaitResumeState(std::vector<std::uint8_t>& state, int server, int size) {
    const std::vector<std::uint32_t> words = recvWords(server, checkpointStateTag(size));
    // packBytes writes a count even for an empty state, so a message without words can only mean
    // that the job does not start; state is then left as it was.
    if (words.empty()) return false;
    state = unpackBytes(words);
    return true;
}
