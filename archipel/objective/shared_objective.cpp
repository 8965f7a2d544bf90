#include "archipel/objective/shared_objective.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "archipel/ga/user_file.h"
#include "archipel/objective.h"
#include "archipel/objective/library_symbols.h"

namespace {

using FitnessFunction = decltype(&archipel_fitness);
using DoubleFitnessFunction = decltype(&archipel_fitness_f64);
using InitFunction = decltype(&archipel_init);
using LastErrorFunction = decltype(&archipel_last_error);
using BoundsFunction = decltype(&archipel_bounds);

// What the contract declares, as a user would write it.
constexpr const char* fitnessDeclaration =
    "void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values)";
constexpr const char* doubleFitnessDeclaration =
    "void archipel_fitness_f64(const double* x, uint32_t rows, uint32_t dimension, double* "
    "values)";

// The entries a library defines: one of them at least.
struct FitnessEntries {
    FitnessFunction single = nullptr;
    DoubleFitnessFunction doubles = nullptr;
};

// Each precision calls its own entry when the library has it, and the
// other's, with the rows converted, when it has only that one.

class SharedObjective final : public UserObjective {
public:
    SharedObjective(std::string path, std::uint32_t dimension, void* library,
                    FitnessEntries entries)
        : UserObjective(dimension), file(std::move(path)), handle(library), fitness(entries) {}
    SharedObjective(const SharedObjective&) = delete;
    SharedObjective& operator=(const SharedObjective&) = delete;
    ~SharedObjective() override { dlclose(handle); }

    std::string evaluate(std::span<const float> x, std::span<float> values) override {
        if (fitness.single == nullptr) return evaluateThroughDoubles(x, values);
        // A row the function leaves unwritten stays NaN, and is reported.
        std::fill(values.begin(), values.end(), std::numeric_limits<float>::quiet_NaN());
        fitness.single(x.data(), static_cast<std::uint32_t>(values.size()), dimension(),
                       values.data());
        return nanValueFault(file, "archipel_fitness", x, values, dimension());
    }

    std::string evaluate(std::span<const double> x, std::span<double> values) override {
        if (fitness.doubles == nullptr) return UserObjective::evaluate(x, values);
        std::fill(values.begin(), values.end(), std::numeric_limits<double>::quiet_NaN());
        fitness.doubles(x.data(), static_cast<std::uint32_t>(values.size()), dimension(),
                        values.data());
        return nanValueFault(file, "archipel_fitness_f64", x, values, dimension());
    }

    void takeBounds(VariableBounds bounds) { ownBounds = std::move(bounds); }

private:
    std::string evaluateThroughDoubles(std::span<const float> x, std::span<float> values) {
        const std::vector<double> rows(x.begin(), x.end());
        std::vector<double> doubles(values.size());
        const std::string fault = evaluate(std::span<const double>(rows), doubles);
        std::transform(doubles.begin(), doubles.end(), values.begin(),
                       [](double value) { return static_cast<float>(value); });
        return fault;
    }

    std::string file;
    void* handle;
    FitnessEntries fitness;
};

// Closes the library unless released to the objective that uses it.
struct LibraryHandle {
    // Null means there is nothing to close: either dlopen failed or release() has passed the
    // handle on.
    void* handle = nullptr;
    ~LibraryHandle() {
        if (handle != nullptr) dlclose(handle);
    }
    void* release() { return std::exchange(handle, nullptr); }
};

// The ELF machine of the file at path (its e_machine), 0 when it is no ELF file.
unsigned elfMachineOf(const std::string& path) {
    unsigned char header[20] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t got = pread(fd, header, sizeof header, 0);
    close(fd);
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, ELFMAG, SELFMAG) != 0) {
        return 0;
    }
    // e_machine's two bytes in the file's own byte order.
    const bool littleEndian = header[EI_DATA] == ELFDATA2LSB;
    return littleEndian ? header[18] | (header[19] << 8) : (header[18] << 8) | header[19];
}

std::string machineName(unsigned machine) {
    switch (machine) {
        case EM_X86_64:
            return "x86-64";
        case EM_386:
            return "x86 (32 bits)";
        case EM_AARCH64:
            return "AArch64";
        case EM_ARM:
            return "ARM (32 bits)";
        case EM_RISCV:
            return "RISC-V";
        case EM_PPC64:
            return "PowerPC 64";
        case EM_S390:
            return "s390";
        default:
            return "ELF machine " + std::to_string(machine);
    }
}

// Why dlopen refused file, a copy of the library at path: the loader reports
// a library for another machine as a file it could not find.
std::string openFault(const std::string& file, const std::string& path) {
    const unsigned machine = elfMachineOf(file);
    const unsigned ours = elfMachineOf("/proc/self/exe");
    if (machine != 0 && ours != 0 && machine != ours) {
        return "built for " + machineName(machine) + ", but this process runs on " +
               machineName(ours) + ": build it for this machine";
    }
    const char* reason = dlerror();
    std::string text = reason != nullptr ? reason : "(no reason given)";
    // The loader names the copy; the user knows the file.
    if (const auto at = text.find(file); at != std::string::npos)
        text.replace(at, file.size(), path);
    return "not a shared library this process can load: " + text;
}

// A function of the contract defined with C++ linkage: its mangled name,
// demangled, starts with the C name and "(".
std::string cxxDefinitionOf(const std::vector<std::string>& functions, const std::string& name) {
    // For example, _Z16archipel_fitnessPKfjjPf reads as "archipel_fitness(float const*, unsigned
    // int, unsigned int, float*)" and matches. The "(" keeps a longer name such as
    // archipel_fitness_old from matching, and a function inside a namespace does not match either,
    // since its readable form starts with the namespace.
    for (const std::string& function : functions) {
        if (function.rfind("_Z", 0) != 0) continue;
        const std::string readable = demangled(function);
        if (readable.rfind(name + "(", 0) == 0) return readable;
    }
    return {};
}

// Three outcomes: an address when the function is usable, a fault when something of that name
// exists but cannot be called, and neither when the name is absent. The caller decides whether
// absence is an error.
struct Lookup {
    void* address = nullptr;
    std::string fault;
};

// The contract function name in library: absent (a null address and no
// fault) only when the library defines nothing of that name, neither as C
// function nor under a C++ name, nor as data.
Lookup lookUp(void* library, const std::vector<std::string>& functions, const std::string& name) {
    Lookup found;
    // The C name is tried first, so a C++ overload beside a proper C definition raises no fault.
    found.address = dlsym(library, name.c_str());
    if (found.address == nullptr) {
        const std::string cxx = cxxDefinitionOf(functions, name);
        if (!cxx.empty()) {
            found.fault = "defines " + cxx +
                          " with C++ linkage, which archipel cannot call by its C name; include "
                          "<archipel/objective.h>, which declares the contract's functions "
                          "extern \"C\" (and makes a definition with another signature a compile "
                          "error)";
        }
        return found;
    }
    // dlsym finds variables as well as functions, and calling the address of a variable would
    // crash. The symbol's ELF entry gives its type; if no entry can be found, the address is
    // accepted as it is.
    Dl_info info;
    void* entry = nullptr;
    if (dladdr1(found.address, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr) {
        const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
        const unsigned type = ELF64_ST_TYPE(symbol->st_info);
        if (type != STT_FUNC && type != STT_GNU_IFUNC) {
            found.fault = name + " is not a function (the library defines data of that name)";
            found.address = nullptr;
        }
    }
    return found;
}

// The text is copied into a std::string, so it outlives the library, which is closed when loading
// fails. A null or empty reason is replaced by a note that tells a silent archipel_last_error from
// one that is not defined.
std::string lastErrorOf(LastErrorFunction lastError) {
    const char* reason = lastError != nullptr ? lastError() : nullptr;
    if (reason == nullptr || *reason == '\0') {
        return lastError != nullptr ? "(archipel_last_error gives no reason)"
                                    : "(the library defines no archipel_last_error)";
    }
    return reason;
}

struct ContractFunctions {
    FitnessEntries fitness;
    InitFunction init = nullptr;
    LastErrorFunction lastError = nullptr;
    BoundsFunction bounds = nullptr;
};

std::string findContract(void* library, const std::string& path, ContractFunctions& contract) {
    const std::vector<std::string> functions = definedFunctionNames(path);
    const char* names[] = {"archipel_fitness", "archipel_init", "archipel_last_error",
                           "archipel_bounds", "archipel_fitness_f64"};
    void* addresses[5] = {};
    for (int i = 0; i < 5; ++i) {
        const Lookup found = lookUp(library, functions, names[i]);
        if (!found.fault.empty()) return found.fault;
        addresses[i] = found.address;
    }
    if (addresses[0] == nullptr && addresses[4] == nullptr) {
        return std::string("defines no function archipel_fitness; it must define ") +
               fitnessDeclaration + " or " + doubleFitnessDeclaration +
               " (or both) with C linkage (include <archipel/objective.h>)";
    }
    contract.fitness.single = reinterpret_cast<FitnessFunction>(addresses[0]);
    contract.fitness.doubles = reinterpret_cast<DoubleFitnessFunction>(addresses[4]);
    contract.init = reinterpret_cast<InitFunction>(addresses[1]);
    contract.lastError = reinterpret_cast<LastErrorFunction>(addresses[2]);
    contract.bounds = reinterpret_cast<BoundsFunction>(addresses[3]);
    return {};
}

std::string initialise(const ContractFunctions& contract, std::uint32_t dimension,
                       const std::string& argument) {
    if (contract.init == nullptr) return {};
    // Status 0 means accepted and any other value refuses the run. The argument pointer belongs to
    // the caller's string, so it is good for the duration of this call only as far as this
    // function promises.
    const int status = contract.init(dimension, argument.c_str());
    if (status == 0) return {};
    return "archipel_init refused dimension " + std::to_string(dimension) + " with argument '" +
           argument + "' (status " + std::to_string(status) +
           "): " + lastErrorOf(contract.lastError);
}

// The library's bounds, or a fault; entries it leaves unwritten stay NaN
// and are reported as not finite.
std::string takeBounds(const ContractFunctions& contract, const std::string& path,
                       std::uint32_t dimension, SharedObjective& objective) {
    // Unlike initialise, the faults returned here already went through the path-taking helpers, so
    // loadSharedObjective stores them without wrapping them again.
    if (contract.bounds == nullptr) return {};
    VariableBounds bounds{std::vector<float>(dimension, std::numeric_limits<float>::quiet_NaN()),
                          std::vector<float>(dimension, std::numeric_limits<float>::quiet_NaN())};
    const int status = contract.bounds(dimension, bounds.lower.data(), bounds.upper.data());
    if (status != 0) {
        return objectiveFault(
            path, "archipel_bounds refused dimension " + std::to_string(dimension) + " (status " +
                      std::to_string(status) + "): " + lastErrorOf(contract.lastError));
    }
    const std::string fault = objectiveBoundsFault(path, "archipel_bounds", bounds, dimension);
    if (fault.empty()) objective.takeBounds(std::move(bounds));
    return fault;
}

}  // namespace

// The library's bytes in an anonymous file of the process, digested as they
// are copied: dlopen of the copy maps exactly the bytes the ranks compared,
// where the file itself could be replaced between the digest and the load.
// A copy that is loaded stays open for the life of the process: dlopen knows
// a library by its name, /proc/self/fd/N, and a later copy given the same
// descriptor would be taken for the library loaded before.
struct LibraryCopy {
    int fd = -1;
    std::string fault;
};

LibraryCopy copyLibrary(const std::string& path, const std::string& comparedContent) {
    LibraryCopy copy;
    copy.fd = memfd_create("archipel-objective", MFD_CLOEXEC);
    if (copy.fd < 0) {
        copy.fault = "cannot make a copy in memory: " + std::string(std::strerror(errno));
        return copy;
    }
    const UserFileDigest digest = digestUserFile(path, copy.fd);
    copy.fault = digest.fault;
    if (copy.fault.empty() && !comparedContent.empty() &&
        sharedLibraryContent(digest.digest) != comparedContent) {
        copy.fault =
            "the file changed while the job started (its bytes are not those the ranks "
            "compared); start the job again once it stays as it is";
    }
    if (!copy.fault.empty()) {
        close(copy.fd);
        copy.fd = -1;
    }
    return copy;
}

ObjectiveLoad loadSharedObjective(const std::string& path, std::uint32_t dimension,
                                  const std::string& argument, const std::string& comparedContent) {
    ObjectiveLoad load;
    const LibraryCopy copy = copyLibrary(path, comparedContent);
    if (!copy.fault.empty()) {
        load.fault = objectiveFault(path, copy.fault);
        return load;
    }
    const std::string file = "/proc/self/fd/" + std::to_string(copy.fd);
    LibraryHandle library{dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)};
    if (library.handle == nullptr) {
        load.fault = objectiveFault(path, openFault(file, path));
        return load;
    }
    ContractFunctions contract;
    std::string fault = findContract(library.handle, file, contract);
    if (fault.empty()) fault = initialise(contract, dimension, argument);
    if (!fault.empty()) {
        load.fault = objectiveFault(path, fault);
        return load;
    }
    auto objective =
        std::make_unique<SharedObjective>(path, dimension, library.release(), contract.fitness);
    load.fault = takeBounds(contract, path, dimension, *objective);
    if (load.fault.empty()) load.objective = std::move(objective);
    return load;
}
