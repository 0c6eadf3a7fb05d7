// The games the runtime can run, the game and mode chosen to start, the
// storage folder, the save type of the started game and the single mod
// context; the start of the game; and the body that every guest thread runs,
// which it installs as the guest threads' entry (guestcore/thread_entry.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "guestcore/runtime_flags.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/value_types.h"
#include "libvrt/vrt.h"

namespace vrt {

struct GameEntry {
    uint64_t rom_hash = 0;  // XXH3-64 of the big-endian ROM image
    std::string internal_name;
    std::string display_name;  // must not be empty
    std::string game_id;       // registry key; names the stored ROM and the save file
    std::string mod_game_id;   // empty: mods are never loaded for this game
    SaveType save_type = SaveType::none;
    uint8_t unused[16] = {};
    bool is_enabled = false;
    std::vector<uint8_t> (*rom_transform)(std::span<const uint8_t> rom) = nullptr;
    bool rom_transform_enabled = false;
    uint64_t entrypoint = 0;  // sign-extended guest address of the boot code
    vrt_func_t* entry_func = nullptr;
    vrt_func_t* thread_init = nullptr;  // run on every new guest thread before its entry
    vrt_func_t* game_init = nullptr;    // run once before entry_func
};

// The registry; the first registration of a game id wins.
extern std::unordered_map<std::string, GameEntry> game_registry;
extern std::mutex registry_mutex;
// Game ids whose stored ROM matched its hash when the runtime started.
extern std::unordered_set<std::string> verified_roms;

// Guarded by runtime_mutex (guestcore/runtime_flags.h).
extern std::optional<std::string> current_game;
extern std::string current_game_mode;

// The one mod context of the process and the mutex every call into it holds.
mods::ModContext& mod_context();
extern std::mutex mod_context_mutex;

// Adds the entry (a copy) and registers its mod game id with the mod context.
// An empty display name is fatal. Returns true.
bool register_game(const GameEntry& entry);
// Selects the game and mode and releases the game-start thread.
void start_game(const std::string& game_id, const std::string& game_mode);

void set_storage_folder(const std::filesystem::path& folder);
std::filesystem::path get_storage_folder();

// Throws std::bad_optional_access when no game was started.
std::string current_game_id();
std::string current_mod_game_id();

// The save type of the started game, recorded by the game boot.
void set_save_type(SaveType type);
SaveType get_save_type();
bool eeprom_allowed();
bool sram_allowed();
bool flashram_allowed();

// Body of every guest thread: a fresh register file with the argument in r4
// and the stack pointer in r29, the game's thread_init, then the function at
// the entry address.
void run_thread_entry(uint8_t* rdram, uint32_t entry, uint32_t stack_pointer, uint32_t argument);

}  // namespace vrt
