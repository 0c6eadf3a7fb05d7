// Loading the game module: dlopen(RTLD_NOW | RTLD_LOCAL), dlsym and dlclose,
// with a look at the file's ELF header first. A file that is not a shared
// object for this machine is refused before the loader sees it, so none of
// its code (not even a constructor) runs.
#pragma once

#include <filesystem>
#include <string>

namespace vorn::desktop::game {

// Empty when the file starts with the header of a 64-bit little-endian x86-64
// ELF shared object (ET_DYN); otherwise a reason that names the file.
std::string elf_shared_object_problem(const std::filesystem::path& path);

// The loaded library, or null with `error` set (the header problem or the
// loader's own text).
void* load_shared_object(const std::filesystem::path& path, std::string& error);
void* find_shared_object_symbol(void* library, const char* name);
void unload_shared_object(void* library);

}  // namespace vorn::desktop::game
