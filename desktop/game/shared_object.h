// Loading the game module through the platform's shared-object loader, with a
// look at the file first. A file that is not a shared object for this
// machine is refused before the loader sees it, so none of its code (not
// even a constructor) runs; one cut short is refused before the loader maps
// what is not there.
#pragma once

#include <filesystem>
#include <string>

#include "platform/shared_object.h"

namespace vorn::desktop::game {

// Empty when the file holds a whole 64-bit little-endian x86-64 ELF shared
// object (files::shared_object_problem); otherwise a reason that names the
// file.
std::string elf_shared_object_problem(const std::filesystem::path& path);

// The loaded library, or null with `error` set (the header problem or the
// loader's own text). Symbols and unloading: platform/shared_object.h.
platform::SharedObject* load_shared_object(const std::filesystem::path& path, std::string& error);

}  // namespace vorn::desktop::game
