/*
 * Turns a job's checkpoint into one string of bytes and back, and checks that a checkpoint read
 * for --resume suits the job. encodeCheckpoint writes the fields through ByteWriter, then fills in
 * the length and appends the checksum. decodeCheckpoint tests the whole file before it reads a
 * field through ByteReader, in exactly the order they were written, so a change to one of the two
 * sides needs the same change to the other. Errors come back as text, and readCheckpointFile and
 * checkCheckpointFits wrap theirs into one line for the user.
 */
#include "archipel/results/checkpoint_file.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "archipel/ga/user_file.h"

namespace {

// Magic 8, version 4, island count 4 and length 8 make 24, which puts the length at offset 16. The
// three constants must change together with what encodeCheckpoint writes first.
constexpr std::size_t headerBytes = 24;
constexpr std::size_t checksumBytes = 8;
constexpr std::size_t lengthOffset = 16;

// Appends numbers little-endian, whatever the host's order.
class ByteWriter {
public:
    void u8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void u32(std::uint32_t value) { little(value, 4); }
    void u64(std::uint64_t value) { little(value, 8); }
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    void raw(std::string_view bytes) { bytes_.append(bytes); }
    void text(std::string_view text) {
        u32(static_cast<std::uint32_t>(text.size()));
        raw(text);
    }
    std::string& bytes() { return bytes_; }

    // Overwrites eight bytes that are already there and appends nothing, so offset + 8 must not
    // pass the end of what was written.
    void putU64At(std::size_t offset, std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_[offset + i] = static_cast<char>(value >> (8 * i));
    }

private:
    // Lowest byte first: 0x01020304 with count 4 is appended as 04 03 02 01.
    void little(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i)));
    }
    std::string bytes_;
};

// Reads what ByteWriter wrote; a read past the end sets short_ and gives 0.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t u8() { return static_cast<std::uint8_t>(little(1)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
    std::uint64_t u64() { return little(8); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    float f32() { return std::bit_cast<float>(u32()); }
    // Returns a view into the bytes the reader was given, not a copy, so those must outlive it.
    // After a short read the position stays at the end and short_ is never cleared, so a caller
    // can read many fields and ask isShort once.
    std::string_view raw(std::uint64_t count) {
        // Compared with what is left rather than as at_ + count, since a huge count from the file
        // could make that sum wrap round and pass.
        if (count > bytes_.size() - at_) {
            short_ = true;
            at_ = bytes_.size();
            return {};
        }
        const std::string_view piece = bytes_.substr(at_, count);
        at_ += count;
        return piece;
    }
    std::string text() { return std::string(raw(u32())); }
    bool isShort() const { return short_; }
    std::size_t remaining() const { return bytes_.size() - at_; }

private:
    std::uint64_t little(int count) {
        const std::string_view piece = raw(static_cast<std::uint64_t>(count));
        std::uint64_t value = 0;
        // A short read gives an empty piece, so the loop does not run and the value is 0. The cast
        // to unsigned char keeps a byte of 0x80 or more from being sign-extended into the higher
        // bytes.
        for (std::size_t i = 0; i < piece.size(); ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(piece[i])} << (8 * i);
        }
        return value;
    }
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool short_ = false;
};

void writeServer(ByteWriter& out, const ServerCheckpoint& server, std::uint32_t islands) {
    out.u64(server.drawCounter);
    out.u32(server.roundsAnswered);
    out.u64(server.historyBytes);
    out.u32(server.dimension);
    // The three vectors must hold at least islands entries, and genes islands * dimension; nothing
    // here checks it. Row i starts at i * dimension: with 5 genes, island 3 (i = 2) starts at
    // entry 10.
    for (std::uint32_t i = 0; i < islands; ++i) {
        out.f32(server.fitness[i]);
        out.u8(server.chromosomeIn[i]);
        out.u8(server.requestIn[i]);
        for (std::uint32_t j = 0; j < server.dimension; ++j) {
            out.u32(server.genes[std::size_t{i} * server.dimension + j]);
        }
    }
}

// The first count is in words of four bytes, the second in bytes; readIsland relies on that
// difference.
void writeIsland(ByteWriter& out, const IslandCheckpoint& island) {
    out.u32(static_cast<std::uint32_t>(island.reportWords.size()));
    for (const std::uint32_t word : island.reportWords) out.u32(word);
    out.u64(island.state.size());
    out.raw(
        std::string_view(reinterpret_cast<const char*>(island.state.data()), island.state.size()));
}

// Fields past the checks of the whole file: a count that runs past the end
// can only come from a file written wrong, and is refused as corrupt.
ServerCheckpoint readServer(ByteReader& in, std::uint32_t islands) {
    ServerCheckpoint server;
    server.drawCounter = in.u64();
    server.roundsAnswered = in.u32();
    server.historyBytes = in.u64();
    server.dimension = in.u32();
    // Each island takes 6 + 4 * dimension bytes: a count too large for what
    // is left is refused before anything is allocated for it.
    if ((6 + 4 * std::uint64_t{server.dimension}) * islands > in.remaining()) {
        (void)in.raw(in.remaining() + 1);
        // The read above asked for one byte more than is left only to mark the reader short;
        // decodeCheckpoint sees the mark and refuses the file.
        return server;
    }
    for (std::uint32_t i = 0; i < islands; ++i) {
        server.fitness.push_back(in.f32());
        server.chromosomeIn.push_back(in.u8());
        server.requestIn.push_back(in.u8());
        for (std::uint32_t j = 0; j < server.dimension; ++j) server.genes.push_back(in.u32());
    }
    return server;
}

IslandCheckpoint readIsland(ByteReader& in) {
    IslandCheckpoint island;
    const std::uint32_t words = in.u32();
    // Multiplied in 64 bits: in 32 bits a count of 0x40000000 times 4 would wrap to 0 and pass the
    // test.
    if (std::uint64_t{words} * 4 > in.remaining()) {
        (void)in.raw(in.remaining() + 1);
        return island;
    }
    for (std::uint32_t i = 0; i < words; ++i) island.reportWords.push_back(in.u32());
    // raw checks the length against what is left before anything is copied, so a wrong length
    // gives an empty state and a short reader, not a large allocation.
    const std::string_view state = in.raw(in.u64());
    island.state.assign(state.begin(), state.end());
    return island;
}

// substr throws when offset is past the end, so callers test the size of bytes first.
std::uint64_t readU64At(std::string_view bytes, std::size_t offset) {
    ByteReader reader(bytes.substr(offset, 8));
    return reader.u64();
}

std::string lineOf(const std::string& canonical, const std::string& key) {
    std::istringstream lines(canonical);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 looks only at the start of the line. The "=" is part of the search
        // so that key "ab" does not match a line "abc=1". A key that is not found gives an empty
        // value.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

std::string resumeError(const std::string& path, const std::string& why,
                        const std::string& allowed) {
    return "--resume '" + path + "': " + why + "; allowed: " + allowed;
}

const char* const allowedCheckpoint = "a checkpoint file written whole by this archipel";

std::string islandCount(std::uint32_t islands) {
    return std::to_string(islands) + (islands == 1 ? " island" : " islands");
}

}  // namespace

std::string encodeCheckpoint(const JobCheckpoint& checkpoint) {
    ByteWriter out;
    out.raw(std::string_view(checkpointMagic, sizeof checkpointMagic));
    out.u32(checkpointFormatVersion);
    const auto islands = static_cast<std::uint32_t>(checkpoint.islands.size());
    out.u32(islands);
    out.u64(0);  // the length, once known
    out.text(checkpoint.configuration);
    out.text(checkpoint.startedUtc);
    out.i64(checkpoint.wallMilliseconds);
    out.u64(checkpoint.evaluations);
    out.u32(checkpoint.number);
    writeServer(out, checkpoint.server, islands);
    for (const IslandCheckpoint& island : checkpoint.islands) writeIsland(out, island);
    // Must come before the checksum, which covers the length field too. The length counts the
    // checksum not yet appended: 100 bytes so far are recorded as 108.
    out.putU64At(lengthOffset, out.bytes().size() + checksumBytes);
    out.u64(fnv1a(out.bytes()));
    // bytes() returns a reference, so without the move the whole file would be copied.
    return std::move(out.bytes());
}

CheckpointDecoding decodeCheckpoint(std::string_view bytes) {
    CheckpointDecoding decoding;
    // The size is tested first because memcmp reads all eight bytes.
    if (bytes.size() < sizeof checkpointMagic ||
        std::memcmp(bytes.data(), checkpointMagic, sizeof checkpointMagic) != 0) {
        decoding.error = "not a checkpoint file (it does not begin with ARCHIPCK)";
        return decoding;
    }
    // From here on at least 32 bytes are present, which the header reads and the subtraction of
    // checksumBytes below depend on.
    if (bytes.size() < headerBytes + checksumBytes) {
        decoding.error = "truncated: " + std::to_string(bytes.size()) + " bytes, shorter than " +
                         "any checkpoint";
        return decoding;
    }
    ByteReader header(bytes.substr(sizeof checkpointMagic));
    const std::uint32_t version = header.u32();
    // Tested before the length and the checksum, so that a file of another format is reported by
    // its version and not as corrupt.
    if (version != checkpointFormatVersion) {
        decoding.error = "written in checkpoint format version " + std::to_string(version) +
                         ", this archipel reads version " +
                         std::to_string(checkpointFormatVersion) + " only";
        return decoding;
    }
    const std::uint32_t islands = header.u32();
    const std::uint64_t length = readU64At(bytes, lengthOffset);
    // Only a file shorter than its recorded length is called truncated; a longer one falls through
    // to the next test and is called corrupt.
    if (bytes.size() < length) {
        decoding.error = "truncated: " + std::to_string(bytes.size()) + " of its " +
                         std::to_string(length) + " bytes";
        return decoding;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - checksumBytes);
    if (bytes.size() != length || readU64At(bytes, body.size()) != fnv1a(body)) {
        decoding.error = "corrupt: its checksum does not match its content";
        return decoding;
    }
    // The body leaves the checksum out, so a well-formed file ends with nothing remaining.
    ByteReader in(body.substr(headerBytes));
    JobCheckpoint& checkpoint = decoding.checkpoint;
    checkpoint.configuration = in.text();
    checkpoint.startedUtc = in.text();
    checkpoint.wallMilliseconds = in.i64();
    checkpoint.evaluations = in.u64();
    checkpoint.number = in.u32();
    checkpoint.server = readServer(in, islands);
    // Stopping at the first short read keeps a wrong island count from adding empty islands up to
    // that count.
    for (std::uint32_t i = 0; i < islands && !in.isShort(); ++i) {
        checkpoint.islands.push_back(readIsland(in));
    }
    // Catches both fields that run past the end and bytes left over after the last island. The
    // checkpoint is reset so that no half-read state goes out beside the error.
    if (in.isShort() || in.remaining() != 0) {
        decoding.checkpoint = JobCheckpoint{};
        decoding.error = "corrupt: its fields do not add up to its length";
    }
    return decoding;
}

std::string readCheckpointFile(const std::string& path, JobCheckpoint& checkpoint) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return resumeError(path, std::string("cannot open: ") + std::strerror(errno),
                           allowedCheckpoint);
    }
    // Tested before the open, because opening a FIFO for reading would wait until something writes
    // to it.
    if (!S_ISREG(status.st_mode)) {
        return resumeError(path, "not a regular file", allowedCheckpoint);
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return resumeError(path, std::string("cannot open: ") + std::strerror(errno),
                           allowedCheckpoint);
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (file.bad()) return resumeError(path, "cannot read it", allowedCheckpoint);
    CheckpointDecoding decoding = decodeCheckpoint(bytes);
    if (!decoding.error.empty()) return resumeError(path, decoding.error, allowedCheckpoint);
    // Assigned only once decoding has succeeded: on every error the caller's checkpoint is left as
    // it was.
    checkpoint = std::move(decoding.checkpoint);
    return {};
}

std::string checkCheckpointFits(const std::string& path, const JobCheckpoint& checkpoint,
                                const std::string& configuration, std::uint32_t islands) {
    const auto written = static_cast<std::uint32_t>(checkpoint.islands.size());
    if (written != islands) {
        // The server takes a process of its own, hence the + 1: a checkpoint of 4 islands asks for
        // 5 processes.
        return resumeError(path,
                           "written by a job of " + islandCount(written) + ", this job has " +
                               std::to_string(islands),
                           "a job of " + islandCount(written) + " (" + std::to_string(written + 1) +
                               " processes)");
    }
    if (checkpoint.configuration == configuration) return {};
    std::istringstream theirs(checkpoint.configuration);
    std::istringstream ours(configuration);
    std::string theirLine, ourLine;
    // The empty loop steps through both texts together and stops at the first pair of lines that
    // differ. With "a=1", "b=2" against "a=1", "b=3" it stops at the second, and the message names
    // b with '2' and '3'.
    while (std::getline(theirs, theirLine) && std::getline(ours, ourLine) && theirLine == ourLine) {
    }
    const std::string key = theirLine.substr(0, theirLine.find('='));
    return resumeError(path,
                       "written by a job of another configuration: " + key + " was '" +
                           lineOf(checkpoint.configuration, key) + "', this job has '" +
                           lineOf(configuration, key) + "'",
                       "the options and files of the job that wrote it (but --checkpoint, "
                       "--checkpoint-every and --resume)");
}
