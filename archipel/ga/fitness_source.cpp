#include "archipel/ga/fitness_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool onlyWhiteSpace(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

FitnessSource readFitnessSource(const std::string& path) {
    FitnessSource source;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        source.fault = std::string("cannot open: ") + std::strerror(errno);
        return source;
    }
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) source.text.append(block, got);
    if (std::ferror(file)) source.fault = "cannot read";
    std::fclose(file);
    if (source.fault.empty() && onlyWhiteSpace(source.text)) source.fault = "empty";
    return source;
}

std::string userFitnessFileFault(const std::string& path) {
    return readFitnessSource(path).fault;
}
