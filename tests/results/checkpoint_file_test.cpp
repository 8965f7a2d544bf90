// The checkpoint file: its bytes read back as they were written, a file cut
// short, changed, of another version or not a checkpoint at all refused with
// its reason, and a checkpoint of another job told apart.
#include "archipel/results/checkpoint_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "tests/results/record_files.h"

namespace {

// Builds one sample checkpoint that the tests encode and decode again, either directly in memory
// or through a file in a temporary folder. Tests that expect a refusal start from its good bytes
// and cut, change or lengthen them, then look for the reason in the returned error, where an empty
// string means success. The last test skips the bytes and compares the sample with the island
// count and configuration of a job. Each call builds the sample afresh with the same values, so a
// second call serves as the expected copy.
JobCheckpoint sampleCheckpoint() {
    JobCheckpoint checkpoint;
    checkpoint.configuration = "dimension=3\nseed=7\n";
    checkpoint.startedUtc = "2026-12-25T21:00:00Z";
    // This and the next two counters need more than 32 bits, so a field stored in four bytes would
    // not read back equal.
    checkpoint.wallMilliseconds = 123456789012;
    checkpoint.evaluations = 0x1234567890ull;
    checkpoint.number = 4;
    ServerCheckpoint& server = checkpoint.server;
    server.drawCounter = 0xfedcba9876543210ull;
    server.roundsAnswered = 17;
    server.historyBytes = 4096;
    server.dimension = 3;
    server.fitness = {1.5f, NAN};
    server.chromosomeIn = {1, 0};
    server.requestIn = {0, 1};
    // Two chromosomes of three genes each, matching the dimension and the two entries in fitness,
    // chromosomeIn and requestIn. 0xffffffff checks that a gene with all 32 bits set survives.
    server.genes = {1, 2, 3, 0xffffffffu, 5, 6};
    // The two islands have lists of different lengths, one of them empty, so each length has to be
    // stored with its island.
    checkpoint.islands = {{{7, 8, 9}, {0, 1, 2, 255}}, {{}, {42}}};
    return checkpoint;
}

TEST(CheckpointFile, ReadsBackEveryFieldAsWritten) {
    const std::string bytes = encodeCheckpoint(sampleCheckpoint());
    EXPECT_EQ(bytes.substr(0, 8), "ARCHIPCK");
    const CheckpointDecoding decoding = decodeCheckpoint(bytes);
    ASSERT_EQ(decoding.error, "");
    const JobCheckpoint& read = decoding.checkpoint;
    const JobCheckpoint written = sampleCheckpoint();
    EXPECT_EQ(read.configuration, written.configuration);
    EXPECT_EQ(read.startedUtc, written.startedUtc);
    EXPECT_EQ(read.wallMilliseconds, written.wallMilliseconds);
    EXPECT_EQ(read.evaluations, written.evaluations);
    EXPECT_EQ(read.number, written.number);
    EXPECT_EQ(read.server.drawCounter, written.server.drawCounter);
    EXPECT_EQ(read.server.roundsAnswered, written.server.roundsAnswered);
    EXPECT_EQ(read.server.historyBytes, written.server.historyBytes);
    EXPECT_EQ(read.server.genes, written.server.genes);
    EXPECT_EQ(read.server.chromosomeIn, written.server.chromosomeIn);
    EXPECT_EQ(read.server.requestIn, written.server.requestIn);
    // The size is asserted first because the next lines index into the vector. NaN never equals
    // itself, so the second value needs isnan instead of a comparison.
    ASSERT_EQ(read.server.fitness.size(), 2u);
    EXPECT_EQ(read.server.fitness[0], 1.5f);
    EXPECT_TRUE(std::isnan(read.server.fitness[1]));
    ASSERT_EQ(read.islands.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.islands[i].reportWords, written.islands[i].reportWords);
        EXPECT_EQ(read.islands[i].state, written.islands[i].state);
    }
}

TEST(CheckpointFile, NumbersAreLittleEndianAtTheirOffsets) {
    const std::string bytes = encodeCheckpoint(sampleCheckpoint());
    // Plain char may be signed; without the cast a byte above 127 would turn negative and spoil
    // the comparisons and the shift.
    auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    EXPECT_EQ(byteAt(8), checkpointFormatVersion);  // version, low byte first
    EXPECT_EQ(byteAt(12), 2u);                      // island count
    // The low two bytes of the stored file length: 0x2c then 0x01 would give 0x2c | 0x100 = 300.
    // This holds only while the sample encodes to fewer than 65536 bytes.
    EXPECT_EQ(byteAt(16) | byteAt(17) << 8, bytes.size());
}

TEST(CheckpointFile, EveryDamagedFileIsRefusedWithItsReason) {
    const std::string good = encodeCheckpoint(sampleCheckpoint());
    std::string versionTwo = good;
    // Offset 8 is the low byte of the version. The checksum is left as it was, yet the error must
    // still name the version.
    versionTwo[8] = 2;
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "not a checkpoint file"},
        {"another file", "island,generation,best\n1,2,3\n", "not a checkpoint file"},
        {"the magic only", good.substr(0, 8), "truncated"},
        {"the header only", good.substr(0, 24), "truncated"},
        {"all but its checksum", good.substr(0, good.size() - 8), "truncated"},
        {"all but one byte", good.substr(0, good.size() - 1), "truncated"},
        {"another version", versionTwo, "format version 2"},
        {"a byte more", good + "x", "corrupt"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(decodeCheckpoint(c.bytes).error.find(c.reason), std::string::npos)
            << c.name << ": " << decodeCheckpoint(c.bytes).error;
    }
    // A change to any byte past the magic and version is caught.
    for (std::size_t at = 12; at < good.size(); ++at) {
        std::string changed = good;
        // Flipping the lowest bit changes whatever byte is there, 0x00 to 0x01 or 0xff to 0xfe, so
        // no round tests an unchanged file.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        const std::string error = decodeCheckpoint(changed).error;
        EXPECT_FALSE(error.empty()) << "byte " << at;
    }
}

TEST(CheckpointFile, AFileNamesItselfAndWhatIsWrong) {
    TempFolder folder;
    const std::string path = folder.file("job.ckpt");
    JobCheckpoint read;
    EXPECT_NE(readCheckpointFile(path, read).find("--resume '" + path + "': cannot open"),
              std::string::npos);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << encodeCheckpoint(sampleCheckpoint()).substr(0, 40);
    const std::string error = readCheckpointFile(path, read);
    // rfind with position 0 matches only at the start, so the message has to begin with the option
    // and path.
    EXPECT_EQ(error.rfind("--resume '" + path + "': truncated", 0), 0u) << error;
    EXPECT_NE(readCheckpointFile(folder.path.string(), read).find("not a regular file"),
              std::string::npos);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << encodeCheckpoint(sampleCheckpoint());
    EXPECT_EQ(readCheckpointFile(path, read), "");
    EXPECT_EQ(read.server.roundsAnswered, 17u);
}

TEST(CheckpointFile, AJobOfAnotherSizeOrConfigurationIsToldApart) {
    const JobCheckpoint checkpoint = sampleCheckpoint();
    EXPECT_EQ(checkCheckpointFits("c", checkpoint, checkpoint.configuration, 2), "");
    EXPECT_NE(checkCheckpointFits("c", checkpoint, checkpoint.configuration, 3)
                  .find("written by a job of 2 islands, this job has 3"),
              std::string::npos);
    // Only the seed line differs from the sample's configuration, and the message must give both
    // values, the checkpoint's first.
    const std::string other = checkCheckpointFits("c", checkpoint, "dimension=3\nseed=8\n", 2);
    EXPECT_NE(other.find("seed was '7', this job has '8'"), std::string::npos) << other;
}

}  // namespace
