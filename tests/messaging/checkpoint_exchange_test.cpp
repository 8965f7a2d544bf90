// The checkpoint messages' words: an island's state message decodes to what
// it was made of for states of every length (their bytes packed four to a
// word), and a message cut short decodes what it holds.
#include "archipel/messaging/checkpoint_exchange.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> bytesOf(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(255 - i);
    return bytes;
}

TEST(CheckpointExchange, StateMessagesDecodeToWhatTheyWereMadeOf) {
    for (const std::size_t length : {0u, 1u, 3u, 4u, 5u, 1027u}) {
        IslandStateMessage message;
        message.kind = stateFinal;
        message.number = 9;
        message.generation = 4000000000u;
        message.migrantsReceived = 0x123456789abull;
        message.reportWords = {1, 2, 3};
        message.state = bytesOf(length);
        const std::vector<std::uint32_t> words = encodeStateMessage(message);
        EXPECT_EQ(words.size(), 6 + 3 + 1 + (length + 3) / 4) << length;
        const IslandStateMessage decoded = decodeStateMessage(words);
        EXPECT_EQ(decoded.kind, message.kind);
        EXPECT_EQ(decoded.number, message.number);
        EXPECT_EQ(decoded.generation, message.generation);
        EXPECT_EQ(decoded.migrantsReceived, message.migrantsReceived);
        EXPECT_EQ(decoded.reportWords, message.reportWords);
        EXPECT_EQ(decoded.state, message.state) << length;
    }
}

TEST(CheckpointExchange, AMessageCutShortDecodesWhatItHolds) {
    IslandStateMessage message;
    message.reportWords = {7, 8};
    message.state = bytesOf(10);
    std::vector<std::uint32_t> words = encodeStateMessage(message);
    words.resize(words.size() - 1);  // the state's last word lost
    const IslandStateMessage decoded = decodeStateMessage(words);
    EXPECT_EQ(decoded.reportWords, message.reportWords);
    EXPECT_EQ(decoded.state,
              std::vector<std::uint8_t>(message.state.begin(), message.state.begin() + 8));
    EXPECT_TRUE(decodeStateMessage(std::vector<std::uint32_t>{1, 2}).state.empty());
}

TEST(CheckpointExchange, TheTagsFollowTheLastMigrantTag) {
    // Island r's migrants go on 10 + r: a job of 5 processes uses 11 to 14.
    EXPECT_EQ(checkpointAskTag(5), 15);
    EXPECT_EQ(checkpointStateTag(5), 16);
    EXPECT_EQ(checkpointStateTag(5) - checkpointAskTag(5) + 1, checkpointTags);
}

}  // namespace
