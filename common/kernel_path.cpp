/*
 * Resolves the configured kernel path against the running executable's folder, not the working
 * directory.
 */
#include "common/kernel_path.h"

#include <filesystem>
#include <system_error>

std::string defaultKernelFile(const char* configuredPath) {
    const std::filesystem::path configured(configuredPath);
    if (configured.is_absolute()) return configured.string();
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return configured.string();
    // For /opt/a/bin/devprobe, ../share/k.cl becomes /opt/a/share/k.cl; the ".." is folded
    // textually, without consulting the disk.
    return (executable.parent_path() / configured).lexically_normal().string();
}
