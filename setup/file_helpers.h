#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vorn::setup {

// Bounds of whole-file reads of outside input: receipts, manifests and
// configuration files are small; installed modules, the recompiler and
// toolchain archives are hashed or copied whole.
inline constexpr std::uintmax_t small_file_limit = std::uintmax_t{64} << 20;
inline constexpr std::uintmax_t large_file_limit = std::uintmax_t{1} << 30;

// Whole-file input and output; failures are SetupError "Cannot read <path>" /
// "Cannot write <path>". Only a regular file of at most max_bytes is read,
// through the shared reader; other failures than a missing file name their
// cause ("Cannot read <path>: is a named pipe" / ": is larger than 64 MiB").
std::string read_file(const std::filesystem::path& path, std::uintmax_t max_bytes = small_file_limit);
// The size of a regular file, 0 for anything else (a folder, a FIFO, a
// device); SetupError "Cannot read <path>" when there is nothing at the path.
std::uintmax_t regular_file_size(const std::filesystem::path& path);
// True when the path names a regular file; false for anything else and when
// the path cannot be examined.
inline bool is_regular_file_quiet(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::status(path, error));
}
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Replaces the file so that it is at every moment its old or its new
// complete version, never writing through a link planted at its name or at
// its temporary's (path + ".tmp"); SetupError "Cannot write <path>: <cause>".
void write_file_durably(const std::filesystem::path& path, std::string_view bytes);
// Reads the whole source before the destination is opened, so copying a file
// onto itself keeps its content.
void copy_file(const std::filesystem::path& source, const std::filesystem::path& destination);
// SHA-256 of the file's bytes as 64 lowercase hexadecimal characters.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace vorn::setup
