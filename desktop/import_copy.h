// The import worker's copy: the chosen file into a new temporary of the
// import folder, 64 KiB at a time, stopping as soon as the size limit of its
// kind is passed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "desktop/file_import.h"

namespace vorn::desktop {

inline constexpr uint64_t rom_import_limit = 33554432;      // a ROM must be exactly this size
inline constexpr uint64_t module_import_limit = 536870912;  // a module may not be larger

// The temporary's name for a copy: "vorn-import-<ticks>-<sequence>.tmp".
std::string import_temporary_name(uint64_t ticks_ns, uint32_t sequence);

// Copies the file (UTF-8 path) and checks its size. The result holds the
// temporary's UTF-8 path, or an error with the temporary already deleted.
ImportResult copy_into_import_folder(const std::string& chosen, ImportKind kind, const std::filesystem::path& folder);

}  // namespace vorn::desktop
