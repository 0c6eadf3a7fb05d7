// A look at a shared library before the dynamic loader is handed it. The
// loader maps the library's segments from the file and reads parts of them
// (the dynamic section, notes) before it can report anything; where the file
// ends before a segment does, that first touch ends the process with SIGBUS.
// An interrupted copy or download leaves exactly such a file, so every file
// the program did not just build is looked at here first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::files {

// Empty when `path` holds a 64-bit little-endian x86-64 ELF shared object
// whose program headers, and every segment the loader maps or reads while
// loading, lie within the file. Otherwise why not, in words that follow the
// file's name: "is not an ELF shared object", "is not built for x86-64
// (64-bit, little-endian)", "is not a shared object", or "is incomplete or
// damaged: " and what is wrong. Throws files::Error when the file cannot be
// opened or read, is not a regular file or is larger than max_bytes.
std::string shared_object_problem(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace vorn::files
