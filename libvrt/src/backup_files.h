// Crash-safe replacement of files the runtime and the mod system rewrite.
// For a file F the new contents are written to F + ".temp"; publishing keeps
// the previous version as F + ".bak" and puts the new one in place with an
// atomic rename, so F is at every moment either the old or the new complete
// file; a version that readers would not take never replaces the backup.
// Readers fall back to F + ".bak" when F cannot be read. The writes
// go through the shared durable write (files/), so no link planted at these
// names is followed. No state is kept; two threads must not write the same
// path at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "files/files.h"

namespace vrt {

// Puts `bytes` in place at path. The previous version is kept as ".bak"
// when it is one the file's reader takes: at most `reader_limit` bytes,
// and `accepts` its contents when given; anything else in the file's place
// leaves the backup as it was. False when any step fails; path then still
// holds a complete version.
inline bool write_with_backup(const std::filesystem::path& path, std::string_view bytes, std::uint64_t reader_limit,
                              std::function<bool(std::string_view)> accepts = {}) {
    return vorn::files::try_write_durably(path, bytes,
                                          {.temp_suffix = ".temp",
                                           .backup_suffix = ".bak",
                                           .backup_max_bytes = reader_limit,
                                           .backup_accepts = std::move(accepts)});
}

// read(path), else read(path + ".bak"): the first that gives a value. `read`
// returns a std::optional, empty when the file cannot be used.
template <class Read>
auto read_with_backup(const std::filesystem::path& path, Read read) -> decltype(read(path)) {
    if (auto value = read(path)) {
        return value;
    }
    return read(vorn::files::with_suffix(path, ".bak"));
}

}  // namespace vrt
