// Whole-file reads and crash-safe replacement of the small files the shell
// keeps in the storage folder. A replaced file is at every moment either its
// old or its new complete version, also across a crash or a power loss.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::shell {

// Puts `bytes` in place at `path`: writes them to `path` + ".tmp",
// flushes that file to disk, renames it over `path` and flushes the folder
// entry. The folder must exist. Throws std::system_error naming the file
// and the cause; a temporary file left by a failure is truncated and reused
// by the next call.
void replace_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Every byte of the file. Throws std::runtime_error "cannot open <path>"
// when it cannot be opened and std::system_error when reading fails (a
// folder, for instance).
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace vorn::shell
