#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "files/files.h"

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
// True when the path names a regular file; false for anything else and when
// the path cannot be examined.
inline bool is_regular_file_quiet(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::status(path, error));
}
// Whether a written file is flushed to the disk before the write returns: a
// file that is then renamed into place must be, or a crash after the rename
// could leave an incomplete file under the final name.
using Flush = files::Flush;
// Writes the file anew: whatever stands at its name (a stale file, a named
// pipe, a link planted there) is removed, never followed or waited on, and a
// new file is created. Missing folders are not created. SetupError "Cannot
// write <path>" when its folder is missing, else "Cannot write <path>: <cause>".
void write_file(const std::filesystem::path& path, std::string_view bytes, Flush flush = Flush::no);
// Replaces the file so that it is at every moment its old or its new
// complete version, never writing through a link planted at its name or at
// its temporary's (path + ".tmp"); SetupError "Cannot write <path>: <cause>",
// where a failure at the temporary names it ("Cannot write <path>: <path>.tmp
// is a folder"). When only the folder could not be flushed after the file was
// replaced, SetupError "Wrote <path>, but cannot flush its folder: <cause>".
void write_file_durably(const std::filesystem::path& path, std::string_view bytes);
// Reads the whole source before the destination is written, so copying a
// file onto itself keeps its content.
void copy_file(const std::filesystem::path& source, const std::filesystem::path& destination,
               Flush flush = Flush::no);
// SHA-256 of the file's bytes as 64 lowercase hexadecimal characters.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace vorn::setup
