/*
 * Loads a fitness file's text together with a fault string, which stays empty when the text was
 * read and is not blank.
 */
#include "archipel/ga/fitness_source.h"

#include "archipel/ga/user_file.h"

namespace {

bool onlyWhiteSpace(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

FitnessSource readFitnessSource(const std::string& path) {
    UserFile file = readUserFile(path);
    FitnessSource source{std::move(file.text), std::move(file.fault)};
    // A read fault takes precedence; zero-length text also counts as white space.
    if (source.fault.empty() && onlyWhiteSpace(source.text)) source.fault = "empty";
    return source;
}

std::string userFitnessFileFault(const std::string& path) {
    return readFitnessSource(path).fault;
}
