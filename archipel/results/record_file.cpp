/*
 * Writes text either through a temporary file renamed over its target or straight into a device,
 * FIFO or socket, and puts into words why a path cannot be written. findRecordTarget chooses the
 * way. writeRecordFile writes a whole text at once, while RecordStream serves a file that grows,
 * through prepare, begin, append and end. Most failures travel as text, with "" for success, and
 * that text is built from errno, so errno is saved before calls that may change it. A temporary
 * file stands in its target's folder and stays registered until it is renamed or removed.
 */
#include "archipel/results/record_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "archipel/results/temporary_files.h"

namespace {

// A chain of links longer than this is taken to end where it stands; the
// system refuses longer ones itself (ELOOP).
constexpr int linkHopLimit = 40;

const char* const allowedRecordPath =
    "allowed: a file in a folder that exists and can be written, or a device, FIFO or "
    "socket that takes writes";

std::string errnoText(int number) {
    return std::strerror(number);
}

// A bare name such as "run.csv" has no parent path and lies in the current folder, ".".
std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

bool isFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// lstat looks at the link itself, where stat would describe the file it leads to.
bool isLink(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Where a chain of links starting at path ends, also when its end does not
// exist yet (a link to a file a run is to make); path itself when it is no
// link.
std::string finalLinkTarget(std::string path) {
    for (int hop = 0; hop < linkHopLimit; ++hop) {
        char target[PATH_MAX];
        // readlink adds no terminating zero, so one byte is kept back for it.
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        // readlink fails both on a name that is no link and on one that does not exist; either is
        // the end of the chain.
        if (length < 0) return path;
        target[length] = '\0';
        // A relative target counts from the link's own folder, not the current one: /a/b/link
        // pointing to ../c leads to /a/b/../c.
        path = target[0] == '/' ? std::string(target)
                                : (std::filesystem::path(folderOf(path)) / target).string();
    }
    return path;
}

// The name a file not made yet would have: its links' end, in its folder
// with the folder's own links resolved.
std::string resolvedNewName(const std::string& path) {
    const std::string file = finalLinkTarget(path);
    char folder[PATH_MAX];
    const std::string name = std::filesystem::path(file).filename().string();
    // realpath with a buffer needs a path that exists, so only the folder is resolved and the
    // file's name is put back after it.
    if (!realpath(folderOf(file).c_str(), folder)) return file;
    return (std::filesystem::path(folder) / name).string();
}

std::string resolvedExistingName(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The pattern for mkstemp, as characters it can overwrite, ended by a zero. For out/run.csv it is
// out/.run.csv.XXXXXX: the same folder, because rename cannot move a file between file systems.
// isTemporaryNameOf recognises this form and must change with it.
std::vector<char> temporaryPatternFor(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string pattern =
        (std::filesystem::path(folderOf(path)) / ("." + name + ".XXXXXX")).string();
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    return text;
}

// mkstemp makes the file for its owner only; a record file gets the modes
// any new file of the user gets.
void giveUsualModes(int fd) {
    // The mask can be read only by setting it, so it is set to 0 and put straight back. With a
    // mask of 022 the file gets 0644.
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
}

// Writing to a FIFO or socket whose reader has gone raises SIGPIPE, which
// would end the server before it names the file. SIGPIPE is held back from
// this thread while it writes, and the one its write raised is taken, so
// that the write fails with EPIPE instead.
bool writeAll(int fd, std::string_view text) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the write belongs to someone else and must stay pending.
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only part of the text; the loop goes on from what was taken, and repeats
        // a call that a signal interrupted.
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, and callers build their message from errno.
            if (n == 0) errno = EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    const int writeErrno = errno;
    // The signal has to be taken while it is still blocked; once the old mask is back it would be
    // delivered. The zero timeout keeps this from waiting if none is there.
    if (written < text.size() && writeErrno == EPIPE && !pendingBefore) {
        const struct timespec noWait = {0, 0};
        (void)sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = writeErrno;
    return written == text.size();
}

int connectSocket(const std::string& file, std::string& why) {
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path's terminating zero must fit too: where sun_path has 108 bytes, 107 characters is
    // the longest path.
    if (file.size() >= sizeof address.sun_path) {
        why = "a socket's path may hold at most " + std::to_string(sizeof address.sun_path - 1) +
              " characters";
        return -1;
    }
    std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
    int connectErrno = 0;
    // Connecting a stream socket to a datagram one fails with EPROTOTYPE, and only then is the
    // second type tried, on a new socket. Other errors would not change with the type.
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            connectErrno = errno;
            continue;
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        connectErrno = errno;
        ::close(fd);
        if (connectErrno != EPROTOTYPE) break;
    }
    why = "the socket takes no connection (" + errnoText(connectErrno) + ")";
    return -1;
}

// Opened without waiting: a FIFO that nobody reads would hold the server (and
// with it the job) at the open.
int openInPlace(const std::string& file, std::string& why) {
    struct stat status;
    // A socket's name cannot be opened with open(); it has to be connected to.
    if (stat(file.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
        return connectSocket(file, why);
    }
    // O_NONBLOCK makes a FIFO without a reader fail with ENXIO. It serves the open alone and is
    // cleared below, so that a full FIFO makes later writes wait instead of failing with EAGAIN.
    // O_NOCTTY keeps a terminal given as the path from becoming the process's controlling
    // terminal.
    const int fd = open(file.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENXIO ? std::string("no process has the FIFO open for reading")
                             : "it cannot be opened for writing (" + errnoText(errno) + ")";
        return -1;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string cannotMakeFileIn(const std::string& file, int number) {
    return "no file can be made in folder '" + folderOf(file) + "' (" + errnoText(number) + ")";
}

// Whether the replace way's folder takes a new file, by making one and
// removing it.
std::string whyFolderTakesNoFile(const std::string& file) {
    std::vector<char> name = temporaryPatternFor(file);
    const int fd = makeRegisteredTemporaryFile(name.data());
    if (fd < 0) return cannotMakeFileIn(file, errno);
    ::close(fd);
    // Removed before it is forgotten, so that the name is registered for as long as the file
    // exists.
    unlink(name.data());
    forgetTemporaryFile(name.data());
    return {};
}

std::string whyNotWritable(const RecordTarget& target) {
    if (!target.error.empty()) return target.error;
    if (target.way == RecordWay::replace) return whyFolderTakesNoFile(target.file);
    // Only permissions are asked for here. Opening a FIFO would need its reader to be there
    // already, and closing it again could show that reader an end of file.
    if (access(target.file.c_str(), W_OK) != 0) {
        return "it cannot be opened for writing (" + errnoText(errno) + ")";
    }
    return {};
}

std::string writeInPlace(const std::string& file, const std::string& text) {
    std::string why;
    const int fd = openInPlace(file, why);
    if (fd < 0) return why;
    const bool written = writeAll(fd, text);
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // After a complete write the failure is that of close, whose errno is the current one;
        // otherwise the write's saved errno is the cause.
        return "writing failed: " + errnoText(written ? errno : writeErrno);
    }
    return {};
}

}  // namespace

RecordTarget findRecordTarget(const std::string& path) {
    RecordTarget target;
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            target.error = "it is a folder";
        } else if (S_ISREG(status.st_mode)) {
            // A link is followed to its file, so that the rename replaces that file and leaves the
            // link standing.
            target.file = isLink(path) ? resolvedExistingName(path) : path;
        } else {
            target.way = RecordWay::inPlace;
            target.file = path;
        }
        return target;
    }
    // ENOENT and ENOTDIR go on to the folder check below: a new file in an existing folder is
    // allowed, and otherwise the message can name the folder.
    if (errno != ENOENT && errno != ENOTDIR) {
        target.error = "it cannot be looked up (" + errnoText(errno) + ")";
        return target;
    }
    // A link whose file does not exist yet also comes here; the file will be made at the link's
    // end.
    target.file = finalLinkTarget(path);
    if (!isFolder(folderOf(target.file))) {
        target.error = "folder '" + folderOf(target.file) + "' does not exist";
    }
    return target;
}

std::string recordPathError(std::string_view option, const std::string& path,
                            const std::string& why) {
    return std::string(option) + " '" + path + "': cannot be written: " + why + "; " +
           allowedRecordPath;
}

std::string checkRecordPath(std::string_view option, const std::string& path) {
    const std::string why = whyNotWritable(findRecordTarget(path));
    return why.empty() ? std::string() : recordPathError(option, path, why);
}

// Two existing files are compared by device and inode, which also matches hard links and different
// spellings. If just one exists they differ. If neither does, the names they would get are
// compared, so "run.csv" and "./run.csv" are the same.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat statusA;
    struct stat statusB;
    const bool aExists = stat(a.c_str(), &statusA) == 0;
    const bool bExists = stat(b.c_str(), &statusB) == 0;
    if (aExists && bExists) {
        return statusA.st_dev == statusB.st_dev && statusA.st_ino == statusB.st_ino;
    }
    if (aExists != bExists) return false;
    return resolvedNewName(a) == resolvedNewName(b);
}

std::string writeRecordFile(const std::string& path, const std::string& text) {
    const RecordTarget target = findRecordTarget(path);
    if (!target.error.empty()) return target.error;
    if (target.way == RecordWay::inPlace) return writeInPlace(target.file, text);
    return writeFileAtomically(target.file, text);
}

void reportRecordWriteFailure(std::string_view option, const std::string& path,
                              const std::string& error) {
    // A string_view need not end in a zero, so its length is passed along with it.
    std::fprintf(stderr, "archipel: %.*s '%s': %s\n", static_cast<int>(option.size()),
                 option.data(), path.c_str(), error.c_str());
}

namespace {

// Whether name is ".NAME." followed by six of mkstemp's letters and digits.
bool isTemporaryNameOf(const std::string& name, const std::string& target) {
    const std::string prefix = "." + target + ".";
    constexpr std::size_t randomPart = 6;
    // rfind from position 0 tests the start only. For run.csv the prefix ".run.csv." has 9
    // characters, so a name must have 15, such as ".run.csv.a1B2c3".
    if (name.size() != prefix.size() + randomPart || name.rfind(prefix, 0) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
    }
    return true;
}

}  // namespace

// Must run before the job makes its own temporary file for path, whose name would match as well. A
// folder that cannot be read ends the loop without an error, and the count so far is returned.
int removeLeftTemporaryFiles(const std::string& path) {
    const RecordTarget written = findRecordTarget(path);
    // Temporary files are made beside the end of a link, so the link is followed here in the same
    // way.
    const std::string file = written.error.empty() ? written.file : path;
    const std::string target = std::filesystem::path(file).filename().string();
    std::error_code error;
    std::filesystem::directory_iterator entries(folderOf(file), error);
    int removed = 0;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& entry = entries->path();
        if (!isTemporaryNameOf(entry.filename().string(), target)) continue;
        struct stat status;
        // lstat keeps a link with a matching name from being followed. Only this user's regular
        // files are removed, and only a successful unlink is counted.
        if (lstat(entry.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != geteuid() || unlink(entry.c_str()) != 0) {
            continue;
        }
        std::fprintf(stderr, "archipel: removed '%s', left by an interrupted write of '%s'\n",
                     entry.c_str(), path.c_str());
        ++removed;
    }
    return removed;
}

// The text goes into a temporary file first, so a reader of path finds either the old content or
// the whole new one, and a failed write leaves the old file in place.
std::string writeFileAtomically(const std::string& path, const std::string& text) {
    std::vector<char> name = temporaryPatternFor(path);
    const int fd = makeRegisteredTemporaryFile(name.data());
    if (fd < 0) {
        return "cannot make a file in folder '" + folderOf(path) + "': " + errnoText(errno);
    }
    giveUsualModes(fd);
    // Synced before the rename; otherwise a system crash could leave the new name on a file whose
    // data never reached the disk.
    const bool written = writeAll(fd, text) && fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    std::string error;
    if (!written || !closed) {
        error = "writing failed: " + errnoText(written ? errno : writeErrno) +
                "; the file is left as it was";
    } else if (std::rename(name.data(), path.c_str()) != 0) {
        error = "cannot rename the written file to it: " + errnoText(errno);
    }
    // After a successful rename the temporary name is gone, so there is something to remove only
    // on an error.
    if (!error.empty()) unlink(name.data());
    forgetTemporaryFile(name.data());
    return error;
}

RecordStream::RecordStream(RecordStream&& other) noexcept
    : fd_(other.fd_),
      way_(other.way_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)) {
    // The source must own nothing afterwards. A moved-from string has no specified content, so it
    // is cleared; else the source's destructor could unlink a file that now belongs here.
    other.fd_ = -1;
    other.temporary_.clear();
}

RecordStream& RecordStream::operator=(RecordStream&& other) noexcept {
    if (this != &other) {
        // What this stream held is let go first, and a file not yet begun is deleted with it.
        close();
        fd_ = other.fd_;
        way_ = other.way_;
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        other.fd_ = -1;
        other.temporary_.clear();
    }
    return *this;
}

RecordStream::~RecordStream() {
    close();
}

// temporary_ is set only from prepare until begin's rename. Closing in that stretch deletes the
// file, while closing later leaves the rows written so far under the target's name. A second call
// does nothing.
void RecordStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    forgetTemporaryFile(temporary_.c_str());
    temporary_.clear();
}

// A regular target stays untouched until begin, so a run that stops before then leaves the earlier
// file as it was. In place, the device, FIFO or socket is opened here and stays open.
std::string RecordStream::prepare(const std::string& path) {
    close();
    const RecordTarget target = findRecordTarget(path);
    if (!target.error.empty()) return target.error;
    way_ = target.way;
    target_ = target.file;
    if (way_ == RecordWay::inPlace) {
        std::string why;
        fd_ = openInPlace(target_, why);
        return why;
    }
    std::vector<char> name = temporaryPatternFor(target_);
    fd_ = makeRegisteredTemporaryFile(name.data());
    if (fd_ < 0) return cannotMakeFileIn(target_, errno);
    giveUsualModes(fd_);
    temporary_ = name.data();
    return {};
}

std::string RecordStream::begin(std::string_view firstText) {
    // The first text is written before the rename, so the target's name does not show a file
    // without it. The descriptor stays valid across the rename, and later appends reach the same
    // file.
    if (const std::string error = append(firstText); !error.empty()) return error;
    if (temporary_.empty()) return {};
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        return "cannot rename the written file to it: " + errnoText(errno);
    }
    forgetTemporaryFile(temporary_.c_str());
    temporary_.clear();
    return {};
}

std::string RecordStream::append(std::string_view text) {
    // The case before a successful prepare and after end.
    if (fd_ < 0) return "the file is not open";
    if (!writeAll(fd_, text)) return "writing failed: " + errnoText(errno);
    return {};
}

std::string RecordStream::end() {
    if (fd_ < 0) return "the file is not open";
    // fsync is skipped in place, since FIFOs and sockets do not support it. The errno of each step
    // is saved because the next call may overwrite it.
    const bool synced = way_ == RecordWay::inPlace || fsync(fd_) == 0;
    const int syncErrno = errno;
    const bool closed = ::close(fd_) == 0;
    const int closeErrno = errno;
    // Reset even when close failed, so that the destructor does not close a number that may by
    // then belong to another file.
    fd_ = -1;
    if (!synced) return "writing failed: " + errnoText(syncErrno);
    if (!closed) return "writing failed: " + errnoText(closeErrno);
    return {};
}
