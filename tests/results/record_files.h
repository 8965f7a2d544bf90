// What the record files' tests share: a folder of their own that is removed
// afterwards, a file's whole text, and private copies of the system's
// devices.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char name[] = "/tmp/archipel-results-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return (path / name).string(); }
    // How many entries the folder holds: a temporary file left behind shows.
    long entries() const {
        return std::distance(std::filesystem::directory_iterator(path),
                             std::filesystem::directory_iterator());
    }
};

inline std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The system's devices that the tests write to, by name in /dev.
struct DeviceNumbers {
    const char* name;
    unsigned major, minor;
};
inline constexpr DeviceNumbers nullDevice = {"null", 1, 3};
inline constexpr DeviceNumbers fullDevice = {"full", 1, 7};

// A private copy of device in folder where the system lets the test make
// one (as root), so that a fault that renames over the device replaces
// only the copy; else the device itself, which the test cannot replace
// then either.
inline std::string privateDevice(const std::string& folder, DeviceNumbers device) {
    const std::string path = folder + "/" + device.name;
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(device.major, device.minor)) == 0) return path;
    return std::string("/dev/") + device.name;
}
