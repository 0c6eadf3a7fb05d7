// The runtime's own copies of the registered games' ROMs in the storage
// folder ("<game id>.z64", big-endian): checked when the runtime starts,
// loaded when the game boots, imported from a file a user chose; and the
// choice of the game to start from the command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "libvrt/src/game_registry.h"

namespace vrt {

enum class RomImportStatus : uint32_t {
    ok = 0,
    unreadable = 1,
    not_a_rom = 2,
    wrong_rom = 3,
    wrong_version = 5,
    unknown_game = 6,
};

// XXH3-64 of a big-endian image, as GameEntry::rom_hash holds it.
uint64_t rom_hash(std::span<const uint8_t> rom);
std::filesystem::path stored_rom_path(const std::string& game_id);

// Tells the check below that the game's stored ROM is known to hold bytes
// with this hash (the host has just verified and stored them), so the check
// need not read the file back. A hash other than the entry's counts for nothing.
void vouch_for_stored_rom(const std::string& game_id, uint64_t hash);

// True when the entry's stored ROM hashes to its rom_hash (or was vouched
// for with it); a file read whole that does not is deleted (a failed delete
// throws std::filesystem::filesystem_error). A file that cannot be read is
// reported on stderr and kept: the error may pass, the user's copy must not
// be lost.
bool check_stored_rom(const GameEntry& game);
// Checks every registered game and records the matching ones in verified_roms.
void check_stored_roms();
// Hands the game's ROM to the runtime, unless the host already did.
bool load_stored_rom(const std::string& game_id);
bool is_rom_valid(const std::string& game_id);
// Imports a ROM file in any byte order as the stored ROM of a game.
RomImportStatus select_rom(const std::filesystem::path& path, const std::string& game_id);

// "--game <mod game id>" and "--game-mode <mod id>"; starts the chosen game
// or prints the options to standard error.
void parse_game_arguments(int argc, const char* const* argv);
void print_games();
void print_game_modes(const std::vector<mods::ModInfo>& mod_infos);

}  // namespace vrt
