#include "archipel/ga/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
// within the bound.
std::string statusFault(const struct stat& status) {
    if (!S_ISREG(status.st_mode))
        return std::string("not a regular file (") + kindOf(status.st_mode) + ")";
    if (static_cast<std::size_t>(status.st_size) > userFileLimit) {
        return std::to_string(status.st_size) + " bytes, too large";
    }
    return {};
}

// Reads at most one byte beyond the bound, so that a file that grew, or one
// whose size the system does not know (/proc), cannot make the text grow.
std::string readBounded(int fd, std::string& text) {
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
    // stat before open: opening a FIFO or a device may block or act on it.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        file.fault = systemFault("cannot open", errno);
        return file;
    }
    file.fault = statusFault(status);
    if (!file.fault.empty()) return file;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.fault = systemFault("cannot open", errno);
        return file;
    }
    // The path may have been replaced between stat and open.
    if (fstat(fd, &status) != 0) {
        file.fault = systemFault("cannot read", errno);
    } else {
        file.fault = statusFault(status);
    }
    if (file.fault.empty()) file.fault = readBounded(fd, file.text);
    close(fd);
    if (file.fault.empty() && file.text.size() != static_cast<std::size_t>(status.st_size)) {
        file.fault = "read " + std::to_string(file.text.size()) + " of its " +
                     std::to_string(status.st_size) +
                     " bytes (it changed while read, or the system does not know its size, as "
                     "for /proc files)";
    }
    if (!file.fault.empty()) file.text.clear();
    return file;
}
