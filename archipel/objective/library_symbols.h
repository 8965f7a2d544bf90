// The functions a shared library defines, read from its file: how a loader
// tells a user that a function it needs is there, but under a C++ name.
#pragma once

#include <string>
#include <vector>

// The names of the functions that the ELF shared library at path defines
// in its dynamic symbol table, as they are stored (C++ names mangled).
// Empty when the file is not a 64-bit ELF file or cannot be read.
std::vector<std::string> definedFunctionNames(const std::string& path);

// The readable form of a mangled C++ name ("archipel_fitness(double const*,
// unsigned int)"), or the name itself when it is not one.
std::string demangled(const std::string& name);
