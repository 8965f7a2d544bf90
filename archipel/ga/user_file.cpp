/*
 * Reads a whole file into memory, or digests one of any size piece by piece while optionally
 * copying it to another descriptor. Both paths go through openChecked, which admits only regular
 * files, and then compare the bytes read with the size the open file reported. Failures travel as
 * text in a fault string, where empty means success, so each step runs only while the fault is
 * still empty.
 */
#include "archipel/ga/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

std::string systemFault(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// The kind and size the file has now; the fault when it is not a regular file
// within limit bytes.
std::string statusFault(const struct stat& status, std::size_t limit) {
    if (!S_ISREG(status.st_mode))
        return std::string("not a regular file (") + kindOf(status.st_mode) + ")";
    if (static_cast<std::size_t>(status.st_size) > limit) {
        return std::to_string(status.st_size) + " bytes, too large";
    }
    return {};
}

// An open regular file of at most limit bytes, and its status; fd is -1
// when fault says why not.
struct CheckedFile {
    int fd = -1;
    struct stat status {};
    std::string fault;
};

// On success the caller owns fd and must close it; on any fault fd stays -1 and nothing is left
// open.
CheckedFile openChecked(const std::string& path, std::size_t limit) {
    CheckedFile file;
    // stat before open: opening a FIFO or a device may block or act on it.
    if (stat(path.c_str(), &file.status) != 0) {
        file.fault = systemFault("cannot open", errno);
        return file;
    }
    file.fault = statusFault(file.status, limit);
    if (!file.fault.empty()) return file;
    // O_NONBLOCK keeps this open from hanging if a FIFO has taken the path since stat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.fault = systemFault("cannot open", errno);
        return file;
    }
    // The path may have been replaced between stat and open.
    if (fstat(fd, &file.status) != 0) {
        file.fault = systemFault("cannot read", errno);
    } else {
        // Checks the descriptor itself, so status now describes the very file that will be read,
        // and its size is what shortReadFault later compares with.
        file.fault = statusFault(file.status, limit);
    }
    if (file.fault.empty()) {
        file.fd = fd;
    } else {
        close(fd);
    }
    return file;
}

// Catches a mismatch either way: a file of 100 bytes that grew to 150 gives got = 150 and a fault,
// as does one cut to 60.
std::string shortReadFault(std::size_t got, const struct stat& status) {
    if (got == static_cast<std::size_t>(status.st_size)) return {};
    return "read " + std::to_string(got) + " of its " + std::to_string(status.st_size) +
           " bytes (it changed while read, or the system does not know its size, as for /proc "
           "files)";
}

// Reads at most one byte beyond the bound, so that a file that grew, or one
// whose size the system does not know (/proc), cannot make the text grow.
std::string readBounded(int fd, std::string& text) {
    // The extra byte makes growth visible: a file admitted at exactly userFileLimit that then grew
    // yields one byte more than its status says.
    text.resize(userFileLimit + 1);
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemFault("cannot read", errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return {};
}

}  // namespace

std::string userFileAllowed() {
    return "a regular file of at most 1 MiB (" + std::to_string(userFileLimit) + " bytes)";
}

UserFile readUserFile(const std::string& path) {
    UserFile file;
    const CheckedFile checked = openChecked(path, userFileLimit);
    file.fault = checked.fault;
    if (checked.fd < 0) return file;
    file.fault = readBounded(checked.fd, file.text);
    close(checked.fd);
    if (file.fault.empty()) file.fault = shortReadFault(file.text.size(), checked.status);
    // Also drops the full-size buffer that readBounded leaves behind when a read fails, so text is
    // never partial.
    if (!file.fault.empty()) file.text.clear();
    return file;
}

// Passing the result of one call as hash to the next gives the same value as hashing the joined
// bytes at once, which digestUserFile relies on.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash) {
    constexpr std::uint64_t prime = 1099511628211ull;
    for (const char c : bytes) {
        // Without the cast, a negative char would sign-extend and flip the upper bits of hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= prime;
    }
    return hash;
}

namespace {

// A write may take fewer bytes than asked, so it resumes from the first unwritten byte.
std::string writeWhole(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemFault("cannot copy", errno);
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::string sharedLibraryContent(std::uint64_t digest) {
    return "shared library " + std::to_string(digest);
}

// A negative copyTo means digest only; otherwise the descriptor stays open and remains the
// caller's. After a fault the copy may be partial and digest covers only the bytes hashed so far,
// so check fault first.
UserFileDigest digestUserFile(const std::string& path, int copyTo) {
    UserFileDigest result;
    // The largest size_t as limit lets every size through, leaving only the regular file check;
    // memory stays bounded by the 65,536-byte piece.
    const CheckedFile checked = openChecked(path, std::numeric_limits<std::size_t>::max());
    result.fault = checked.fault;
    if (checked.fd < 0) return result;
    std::uint64_t hash = fnv1aOffsetBasis;
    std::vector<char> piece(std::size_t{1} << 16);
    std::size_t got = 0;
    while (true) {
        const ssize_t n = read(checked.fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.fault = systemFault("cannot read", errno);
            break;
        }
        if (n == 0) break;
        hash = fnv1a(std::string_view(piece.data(), static_cast<std::size_t>(n)), hash);
        if (copyTo >= 0) {
            result.fault = writeWhole(copyTo, piece.data(), static_cast<std::size_t>(n));
            if (!result.fault.empty()) break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(checked.fd);
    if (result.fault.empty()) result.fault = shortReadFault(got, checked.status);
    result.digest = hash;
    return result;
}
