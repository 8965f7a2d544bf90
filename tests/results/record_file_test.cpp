// How a record file is written: a regular file or a new name replaced whole
// through a temporary file (a link's target in the target's own folder), a
// device, FIFO or socket written in place with its failures reported, two
// paths compared as files, and the stream that grows a file while a run goes.
#include "archipel/results/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "tests/results/record_files.h"

namespace {

namespace fs = std::filesystem;

bool isFifo(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// Everything a FIFO delivers until its writers have all closed it, read in a
// thread of its own that opens it (so that a writer finds a reader).
std::future<std::string> readFifo(const std::string& path) {
    return std::async(std::launch::async, [path] { return contentOf(path); });
}

// Tries attempt until the FIFO's reader has opened it: a writer that opens
// without waiting is told that nobody reads it until then.
template <typename Attempt>
std::string onceRead(Attempt attempt) {
    std::string error;
    for (int tries = 0; tries < 500; ++tries) {
        error = attempt();
        if (error.find("no process has the FIFO open") == std::string::npos) break;
        usleep(10000);
    }
    return error;
}

// A listening stream socket at path; what the one connection it takes
// delivers.
struct SocketReader {
    int listener = -1;
    std::future<std::string> text;
    explicit SocketReader(const std::string& path) {
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        text = std::async(std::launch::async, [fd = listener] {
            const int connection = accept(fd, nullptr, nullptr);
            std::string all;
            char buffer[4096];
            ssize_t n;
            while ((n = read(connection, buffer, sizeof buffer)) > 0) all.append(buffer, n);
            close(connection);
            return all;
        });
    }
    ~SocketReader() { close(listener); }
};

TEST(RecordTarget, ReplacedOrWrittenInPlaceByWhatStandsAtThePath) {
    TempFolder folder;
    std::ofstream(folder.file("regular.json")) << "old";
    fs::create_directory(folder.file("elsewhere"));
    std::ofstream(folder.file("elsewhere/target.json")) << "old";
    fs::create_symlink("elsewhere/target.json", folder.file("link.json"));
    fs::create_symlink("elsewhere/new.json", folder.file("dangling.json"));
    fs::create_symlink(folder.file("missing/new.json"), folder.file("into-nothing.json"));
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        RecordWay way;
        std::string file;    // the file written
        std::string reason;  // part of the error; empty: none
    } cases[] = {
        {folder.file("regular.json"), RecordWay::replace, folder.file("regular.json"), ""},
        {folder.file("new.json"), RecordWay::replace, folder.file("new.json"), ""},
        {folder.file("link.json"), RecordWay::replace,
         fs::canonical(folder.file("elsewhere/target.json")).string(), ""},
        {folder.file("dangling.json"), RecordWay::replace, folder.file("elsewhere/new.json"), ""},
        {folder.file("into-nothing.json"), RecordWay::replace, "", "does not exist"},
        {"/dev/null", RecordWay::inPlace, "/dev/null", ""},
        {folder.file("fifo"), RecordWay::inPlace, folder.file("fifo"), ""},
        {folder.path.string(), RecordWay::replace, "", "it is a folder"},
        {folder.file("missing/new.json"), RecordWay::replace, "", "does not exist"},
        {folder.file("regular.json/new.json"), RecordWay::replace, "", "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const RecordTarget target = findRecordTarget(c.path);
        if (!c.reason.empty()) {
            EXPECT_NE(target.error.find(c.reason), std::string::npos) << target.error;
            continue;
        }
        EXPECT_EQ(target.error, "");
        EXPECT_EQ(target.way, c.way);
        EXPECT_EQ(fs::path(target.file).lexically_normal(), fs::path(c.file).lexically_normal());
    }
}

TEST(RecordPath, PathsThatTakeNoFileAreRefusedWithTheirReason) {
    TempFolder folder;
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string reason;  // empty: accepted
    } cases[] = {
        {folder.file("results.json"), ""},
        // Checked without being opened: opening and closing a FIFO would end
        // its reader's file.
        {folder.file("fifo"), ""},
        {"/dev/null", ""},
        {folder.file("missing/results.json"), "does not exist"},
        {folder.path.string(), "it is a folder"},
        {"/proc/archipel-results.json", "no file can be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string error = checkRecordPath("--results", c.path);
        if (c.reason.empty()) {
            EXPECT_EQ(error, "");
            continue;
        }
        EXPECT_NE(error.find("--results '" + c.path + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find("allowed: "), std::string::npos) << error;
    }
    // The check leaves nothing behind.
    EXPECT_EQ(folder.entries(), 1);
}

TEST(SameFile, IdentityNotSpelling) {
    TempFolder folder;
    const std::string base = folder.path.string();
    std::ofstream(folder.file("a.json")) << "a";
    std::ofstream(folder.file("b.json")) << "b";
    fs::create_hard_link(folder.file("a.json"), folder.file("hard.json"));
    fs::create_symlink("a.json", folder.file("soft.json"));
    fs::create_directory(folder.file("sub"));
    fs::create_directory_symlink("sub", folder.file("sub-link"));
    fs::create_symlink("sub/new.csv", folder.file("to-new.csv"));
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {base + "/a.json", base + "/./a.json", true},
        {base + "/new.csv", base + "/sub/../new.csv", true},
        {base + "/a.json", base + "/hard.json", true},
        {base + "/a.json", base + "/soft.json", true},
        {base + "/sub/new.csv", base + "/sub-link/new.csv", true},
        {base + "/sub/new.csv", base + "/to-new.csv", true},
        {base + "/a.json", base + "/b.json", false},
        {base + "/a.json", base + "/new.csv", false},
        {base + "/new.csv", base + "/other.csv", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
        EXPECT_EQ(sameFile(c.b, c.a), c.same) << c.b << " and " << c.a;
    }
}

TEST(WriteRecordFile, ALinksTargetIsReplacedInItsFolderAndTheLinkStays) {
    TempFolder folder;
    fs::create_directory(folder.file("elsewhere"));
    std::ofstream(folder.file("elsewhere/target.json")) << "old";
    fs::create_symlink("elsewhere/target.json", folder.file("link.json"));
    EXPECT_EQ(writeRecordFile(folder.file("link.json"), "new\n"), "");
    EXPECT_TRUE(fs::is_symlink(folder.file("link.json")));
    EXPECT_EQ(contentOf(folder.file("elsewhere/target.json")), "new\n");
    EXPECT_EQ(folder.entries(), 2);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(folder.file("elsewhere")), fs::directory_iterator()),
        1);
}

TEST(WriteRecordFile, AFifoIsWrittenInPlaceAndStaysAFifo) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto read = readFifo(fifo);
    EXPECT_EQ(onceRead([&] { return writeRecordFile(fifo, "through the fifo\n"); }), "");
    EXPECT_EQ(read.get(), "through the fifo\n");
    EXPECT_TRUE(isFifo(fifo));
    EXPECT_EQ(folder.entries(), 1);
}

// Nobody reads it: the writer is told at once rather than held at the open.
TEST(WriteRecordFile, AFifoNobodyReadsIsAnError) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(writeRecordFile(fifo, "x\n").find("no process has the FIFO open for reading"),
              std::string::npos);
    EXPECT_TRUE(isFifo(fifo));
}

// A reader that goes away part way gives EPIPE, not a SIGPIPE that ends the
// process.
TEST(WriteRecordFile, AReaderThatLeavesIsAWriteErrorNotASignal) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto reader = std::async(std::launch::async, [&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char one;
        (void)!read(fd, &one, 1);
        close(fd);
    });
    const std::string error =
        onceRead([&] { return writeRecordFile(fifo, std::string(1 << 20, 'x')); });
    reader.get();
    EXPECT_NE(error.find("writing failed: Broken pipe"), std::string::npos) << error;
}

TEST(WriteRecordFile, ASocketIsConnectedToAndWritten) {
    TempFolder folder;
    const std::string path = folder.file("socket");
    SocketReader reader(path);
    EXPECT_EQ(writeRecordFile(path, "through the socket\n"), "");
    EXPECT_EQ(reader.text.get(), "through the socket\n");
    struct stat status;
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
}

TEST(WriteRecordFile, ADeviceIsWrittenInPlaceAndAFullOneIsAnError) {
    TempFolder folder;
    const struct {
        DeviceNumbers device;
        std::string error;
    } cases[] = {
        {nullDevice, ""},
        {fullDevice, "writing failed: No space left on device"},
    };
    for (const auto& c : cases) {
        const std::string device = privateDevice(folder.path.string(), c.device);
        SCOPED_TRACE(device);
        EXPECT_EQ(writeRecordFile(device, "text\n"), c.error);
        struct stat status;
        ASSERT_EQ(lstat(device.c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        EXPECT_TRUE(fs::is_character_file(entry.path())) << entry.path();
    }
}

// A folder of its own that holds one earlier file, "old", at path.
struct FolderWithOldFile {
    TempFolder folder;
    std::string path;
    explicit FolderWithOldFile(const std::string& name) : path(folder.file(name)) {
        std::ofstream(path) << "old";
    }
    // The earlier file stands as it was, and nothing beside it.
    void expectOldFileAlone() const {
        EXPECT_EQ(contentOf(path), "old");
        EXPECT_EQ(folder.entries(), 1);
    }
};

TEST(AtomicWrite, ReplacesTheFileWhole) {
    const FolderWithOldFile old("results.json");
    const std::string& path = old.path;
    EXPECT_EQ(writeFileAtomically(path, "new text\n"), "");
    EXPECT_EQ(contentOf(path), "new text\n");
    EXPECT_EQ(old.folder.entries(), 1);
}

// A file size limit makes the write fail part way, as a full disk does.
TEST(AtomicWrite, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const FolderWithOldFile old("history.csv");
    const std::string& path = old.path;
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = writeFileAtomically(path, std::string(100000, 'x'));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_NE(error.find("writing failed"), std::string::npos) << error;
    old.expectOldFileAlone();
}

// The old file stands until the stream begins; from then on each piece is
// in the file under its name as soon as it is appended.
TEST(RecordStream, ReplacesTheFileAtItsBeginAndGrowsItPieceByPiece) {
    const FolderWithOldFile old("history.csv");
    const std::string& path = old.path;
    RecordStream stream;
    ASSERT_EQ(stream.prepare(path), "");
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(old.folder.entries(), 2);  // the old file and the temporary file
    ASSERT_EQ(stream.begin("header\n"), "");
    EXPECT_EQ(contentOf(path), "header\n");
    EXPECT_EQ(old.folder.entries(), 1);
    ASSERT_EQ(stream.append("row 1\n"), "");
    EXPECT_EQ(contentOf(path), "header\nrow 1\n");
    ASSERT_EQ(stream.append("row 2\n"), "");
    EXPECT_EQ(stream.end(), "");
    EXPECT_EQ(contentOf(path), "header\nrow 1\nrow 2\n");
}

TEST(RecordStream, AStreamNeverBegunLeavesTheOldFileAndNoTemporaryFile) {
    const FolderWithOldFile old("history.csv");
    const std::string& path = old.path;
    {
        RecordStream stream;
        ASSERT_EQ(stream.prepare(path), "");
    }
    old.expectOldFileAlone();
}

TEST(RecordStream, WritesAFifoInPlace) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto read = readFifo(fifo);
    {
        RecordStream stream;
        ASSERT_EQ(onceRead([&] { return stream.prepare(fifo); }), "");
        ASSERT_EQ(stream.begin("header\n"), "");
        ASSERT_EQ(stream.append("row\n"), "");
        EXPECT_EQ(stream.end(), "");
    }
    EXPECT_EQ(read.get(), "header\nrow\n");
    EXPECT_TRUE(isFifo(fifo));
}

TEST(RecordStream, AFullDeviceFailsOnTheFirstPiece) {
    TempFolder folder;
    RecordStream stream;
    ASSERT_EQ(stream.prepare(privateDevice(folder.path.string(), fullDevice)), "");
    EXPECT_EQ(stream.begin("header\n"), "writing failed: No space left on device");
}

}  // namespace
