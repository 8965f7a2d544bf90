/*
 * Reads the dynamic symbol table of a 64-bit ELF file straight from its bytes, without loading the
 * library, and turns mangled C++ names into readable ones. The whole file goes into one string,
 * and headers, sections and symbols are copied out of it through one bounds check. Names are
 * collected section by section into a single list.
 */
#include "archipel/objective/library_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// A file that cannot be opened gives an empty string, which then fails the header check in
// definedFunctionNames.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The record at offset, when it lies inside the file.
template <typename Record>
bool recordAt(const std::string& file, std::size_t offset, Record& record) {
    // Testing offset first keeps the subtraction from wrapping. In a 100-byte file a 64-byte
    // section header at offset 90 is refused, since only 10 bytes remain.
    if (offset > file.size() || file.size() - offset < sizeof(Record)) return false;
    std::memcpy(&record, file.data() + offset, sizeof(Record));
    return true;
}

bool isElf64(const Elf64_Ehdr& header) {
    // The section header size must match because the walk steps by sizeof(Elf64_Shdr).
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr);
}

// The defined functions of the symbol table in section, named from its string table.
void appendFunctions(const std::string& file, const Elf64_Ehdr& header, const Elf64_Shdr& symbols,
                     std::vector<std::string>& names) {
    Elf64_Shdr strings;
    if (symbols.sh_link >= header.e_shnum ||
        !recordAt(file, header.e_shoff + symbols.sh_link * sizeof(Elf64_Shdr), strings) ||
        strings.sh_offset > file.size()) {
        return;
    }
    // An entry size of 0 counts as an empty table, which avoids dividing by zero; 240 bytes of
    // 24-byte entries give 10 symbols.
    const std::size_t count = symbols.sh_entsize == 0 ? 0 : symbols.sh_size / symbols.sh_entsize;
    for (std::size_t i = 0; i < count; ++i) {
        Elf64_Sym symbol;
        if (!recordAt(file, symbols.sh_offset + i * sizeof(Elf64_Sym), symbol)) return;
        const unsigned type = ELF64_ST_TYPE(symbol.st_info);
        const bool function = type == STT_FUNC || type == STT_GNU_IFUNC;
        // Undefined symbols are imports that another library has to supply.
        if (!function || symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size) {
            continue;
        }
        const char* name = file.data() + strings.sh_offset + symbol.st_name;
        names.emplace_back(name, strnlen(name, file.size() - strings.sh_offset - symbol.st_name));
    }
}

}  // namespace

std::vector<std::string> definedFunctionNames(const std::string& path) {
    const std::string file = readWhole(path);
    std::vector<std::string> names;
    Elf64_Ehdr header;
    if (!recordAt(file, 0, header) || !isElf64(header)) return names;
    for (std::size_t s = 0; s < header.e_shnum; ++s) {
        Elf64_Shdr section;
        if (!recordAt(file, header.e_shoff + s * sizeof(Elf64_Shdr), section)) break;
        if (section.sh_type == SHT_DYNSYM) appendFunctions(file, header, section, names);
    }
    return names;
}

std::string demangled(const std::string& name) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : name;
}
