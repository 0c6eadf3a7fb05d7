// What the desktop and the shell make of the shared reader's answers for
// the user's files: exact-size reads (a ROM dump, a guest-memory image), in
// which a named pipe or a device is refused at once and nothing larger than
// the size is ever allocated, and the cause of a refusal in words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/files.h"

namespace vorn::desktop {

// Why the reader refused a file: the system's error text for a system error
// ("No such file or directory"), else its whole message ("<path> is a folder").
std::string refusal_cause(const files::Error& error);

// The file's bytes when it holds exactly `size` bytes. Otherwise throws
// std::runtime_error with `refusal` alone when the file is missing or too
// short, and with `refusal`, ": " and the reader's words naming the file and
// the cause when the reader refused it (larger than `size`, a named pipe, a
// folder, a device, a system error).
std::vector<uint8_t> read_exact_file(const std::filesystem::path& path, uint64_t size, const std::string& refusal);

}  // namespace vorn::desktop
