// Finding, loading and installing the game module vorn-game.so. The module is
// loaded and bound once per process and never unloaded; a module the user
// imports is checked by a trial load first and installed read-only in the
// storage folder's "game" folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/game/host_api.h"
#include "desktop/game/module_error.h"

namespace vorn::desktop::game {

// "vorn-game.so" and its import temporary ".import-vorn-game.so".
std::string module_file_name();
std::string import_temporary_name();

// SHA-1 of the one supported ROM revision (40 lowercase hexadecimal digits).
std::string expected_rom_sha1();

// Serialises loading, importing and reading the loaded module.
std::mutex& module_mutex();
// The kept descriptor, or null before a successful load; hold module_mutex().
const ModuleDescriptor* kept_module();

// Loads and binds the first present candidate once per process; later calls
// return the same descriptor. Throws ModuleError.
const ModuleDescriptor* load_module(const std::filesystem::path& storage);
// Throws "Game module is not loaded" before a successful load_module.
const ModuleDescriptor* loaded_module();
// Loads one library file (refusing anything that is not an x86-64 ELF shared
// object) and binds it; the library stays loaded.
const ModuleDescriptor* open_module(const std::filesystem::path& path, const std::string& expected_sha1);

// Which candidate `candidate` is, with its path, for the message of a module
// that failed: the one VORN_GAME_MODULE names, the one beside the program
// (which hides the storage folder's), or the storage folder's.
std::string module_origin(const std::filesystem::path& candidate);

// VORN_GAME_MODULE, the application folder's module, the storage folder's
// "game" module; each only when its condition holds.
std::vector<std::filesystem::path> module_candidates(const std::filesystem::path& storage);
bool any_module_present(const std::filesystem::path& storage);
// VORN_GAME_MODULE is set, or the module lies beside the application.
bool module_present();
bool game_build_supported();
// The desktop has no staging folder: nothing to prepare.
void prepare_module_folder();
// The folder a module built elsewhere may be copied into; empty on the desktop.
std::filesystem::path staging_folder();

bool install_staged_module(const std::filesystem::path& staging, const std::filesystem::path& storage);
// The storage folder's "game", made when missing, for a module to be put in:
// it must be a real folder, as the setup keeps it, so that nothing written or
// removed there lands behind a link; anything else standing at the name is
// refused with ModuleError naming it, and left as it is.
std::filesystem::path game_folder(const std::filesystem::path& storage);
// Puts the checked temporary in place as `target`, read-only and flushed to
// disk; an empty folder at the target's name is replaced too. On failure the
// temporary is removed, ModuleError thrown, and the installed module stays
// as it was. A folder that cannot be flushed once the new module is in
// place is only a warning.
void install_module_file(const std::filesystem::path& temporary, const std::filesystem::path& target);

std::string missing_module_message(const std::vector<std::filesystem::path>& candidates,
                                   const std::filesystem::path& staging, bool cannot_build, const std::string& detail);

// The program's folder when it is absolute, else empty.
std::filesystem::path application_folder();
// Removes what stands at the path (a link itself, never its target); errors are ignored.
void force_remove(const std::filesystem::path& path);
std::string path_to_utf8(const std::filesystem::path& path);

// True when `path` is a regular file (links followed); errors count as absent.
bool is_regular_file_quiet(const std::filesystem::path& path);

}  // namespace vorn::desktop::game
