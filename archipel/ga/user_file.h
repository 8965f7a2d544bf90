// A file the user names as input of a run (--config, --fitness): a regular
// file of bounded size, read whole. Every process reads it before any role
// starts, so it must never block (a FIFO without a writer), never exhaust
// memory (/dev/zero) and never pass a failed or short read off as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Like the island's kernel file, an input file is read whole into memory.
inline constexpr std::size_t userFileLimit = std::size_t{1} << 20;

// What is allowed, for messages: "a regular file of at most 1 MiB (1048576 bytes)".
std::string userFileAllowed();

struct UserFile {
    std::string text;
    std::string fault;  // empty when the whole file was read
};

// Reads the regular file at path, of at most userFileLimit bytes. Anything
// else gets a fault in the program's words, e.g. "cannot open: No such file
// or directory", "not a regular file (a FIFO)", "1048577 bytes, too large",
// "cannot read: Input/output error", "read 10 of its 20 bytes".
UserFile readUserFile(const std::string& path);

// FNV-1a (64 bits) of bytes, continued from hash: the digest by which the
// ranks compare their files and configurations.
constexpr std::uint64_t fnv1aOffsetBasis = 14695981039346656037ull;
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = fnv1aOffsetBasis);

struct UserFileDigest {
    std::uint64_t digest = 0;  // FNV-1a (64 bits) of the file's bytes
    std::string fault;         // empty when the whole file was read
};

// The digest of the regular file at path, of any size, read in pieces: for
// an input that is not read whole but mapped by the system (a shared
// library, which may well exceed userFileLimit). The same faults as
// readUserFile's, but for the size. With copyTo (an open descriptor) every
// byte digested is also written there, so that what is then loaded from the
// copy is exactly what was digested; a failed write is a fault.
UserFileDigest digestUserFile(const std::string& path, int copyTo = -1);

// What the ranks compare of a shared library: its digest, as text.
std::string sharedLibraryContent(std::uint64_t digest);
