// Crash-safe replacement of files the runtime and the mod system rewrite.
// For a file F the new contents are written to F + ".temp"; publishing keeps
// the previous version as F + ".bak" and puts the new one in place with an
// atomic rename, so F is at every moment either the old or the new complete
// file. Readers fall back to F + ".bak" when F cannot be read. The writes
// go through the shared durable write (files/), so no link planted at these
// names is followed. No state is kept; two threads must not write the same
// path at once.
#pragma once

#include <filesystem>
#include <string_view>

#include "files/files.h"

namespace vrt {

// How the runtime and the mod system replace their files.
inline const vorn::files::WriteOptions backup_write_options{.temp_suffix = ".temp", .backup_suffix = ".bak"};

// Puts `bytes` in place at path, keeping the previous version as ".bak".
// False when any step fails; path then still holds a complete version.
inline bool write_with_backup(const std::filesystem::path& path, std::string_view bytes) {
    return vorn::files::try_write_durably(path, bytes, backup_write_options);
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
