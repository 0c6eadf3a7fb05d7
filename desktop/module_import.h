// Installing a game module file the user picked: moved into the storage
// folder's "game" folder under a temporary name, scanned for the export name,
// trial-loaded and bound (then unloaded again), made read-only and put in
// place of the installed module.
#pragma once

#include <filesystem>

namespace vorn::desktop::game {

// True when the file holds the bytes "vorn_module_init" anywhere; reads it in
// 64 KiB blocks, keeping enough of each block to find a name split between two.
bool file_contains_module_export(const std::filesystem::path& path);

// Throws ModuleError; refused once a module is loaded.
void import_module(const std::filesystem::path& file, const std::filesystem::path& storage);

}  // namespace vorn::desktop::game
