/*
 * Keeps one stored ROM copy per game and accepts it by comparing its hash with the registered one.
 * select_rom imports a file into storage, check_stored_roms records which copies match,
 * load_stored_rom makes one the current ROM, and parse_game_arguments starts a game from the
 * command line if its copy was recorded as valid. The registry, the vouched hashes and the mod
 * context each have their own mutex. Registry entries are copied out under the lock, so file reads
 * and printing happen without it.
 */
#include "libvrt/src/stored_roms.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <optional>

#include "files/files.h"
#include "guestcore/host_hooks.h"
#include "libvrt/src/rom_byte_order.h"
#include "libvrt/src/rom_image.h"

namespace vrt {

namespace fs = std::filesystem;

namespace {

constexpr size_t internal_name_offset = 0x20;

std::vector<GameEntry> registered_games() {
    std::lock_guard lock(registry_mutex);
    std::vector<GameEntry> games;
    for (const auto& [id, game] : game_registry) {
        games.push_back(game);
    }
    return games;
}

std::optional<GameEntry> find_game(const std::string& game_id) {
    std::lock_guard lock(registry_mutex);
    const auto found = game_registry.find(game_id);
    if (found == game_registry.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The size test comes first so the comparison cannot run past the end: a 20-character name needs
// at least 32 + 20 = 52 bytes.
bool has_internal_name(std::span<const uint8_t> rom, const std::string& name) {
    return rom.size() >= internal_name_offset + name.size() &&
           std::equal(name.begin(), name.end(), rom.begin() + internal_name_offset);
}

std::mutex vouched_mutex;
std::unordered_map<std::string, uint64_t> vouched_hashes;

// A vouched hash counts only while it equals the registered one; otherwise the file itself is
// checked.
bool is_vouched(const GameEntry& game) {
    std::lock_guard lock(vouched_mutex);
    const auto found = vouched_hashes.find(game.game_id);
    return found != vouched_hashes.end() && found->second == game.rom_hash;
}

// The caller must hold mod_context_mutex, as both callers here do. A mode that is on merely as
// another mod's dependency counts as enabled.
bool mode_is_enabled(const std::string& mod_id) {
    return mod_context().is_enabled(mod_id) || mod_context().is_enabled_as_dependency(mod_id);
}

}  // namespace

uint64_t rom_hash(std::span<const uint8_t> rom) { return XXH3_64bits(rom.data(), rom.size()); }

fs::path stored_rom_path(const std::string& game_id) { return get_storage_folder() / fs::u8path(game_id + ".z64"); }

// A second call for the same game replaces the earlier hash.
void vouch_for_stored_rom(const std::string& game_id, uint64_t hash) {
    std::lock_guard lock(vouched_mutex);
    vouched_hashes[game_id] = hash;
}

namespace {
// The stored copy, or nullopt when there is none or it cannot be read whole.
std::optional<std::vector<uint8_t>> read_stored_rom(const fs::path& path) {
    std::error_code missing;
    // symlink_status does not follow links, so a dangling link counts as present and is reported
    // as unreadable instead of being silently skipped. The error_code form keeps a failed lookup
    // from throwing.
    if (!fs::exists(fs::symlink_status(path, missing))) {
        return std::nullopt;
    }
    vorn::files::Problem problem;
    std::optional<std::vector<uint8_t>> rom = vorn::files::try_read_bytes(path, rom_size_limit, &problem);
    if (!rom) {
        std::fprintf(stderr, "Could not read the stored ROM: %s\n", problem.message.c_str());
    }
    return rom;
}
}  // namespace

bool check_stored_rom(const GameEntry& game) {
    // A vouched game passes without its file being opened.
    if (is_vouched(game)) {
        return true;
    }
    const fs::path path = stored_rom_path(game.game_id);
    const std::optional<std::vector<uint8_t>> rom = read_stored_rom(path);
    // An unreadable copy is left in place; only one that was read whole and has the wrong hash is
    // deleted below.
    if (!rom) {
        return false;
    }
    if (rom_hash(*rom) == game.rom_hash) {
        return true;
    }
    fs::remove(path);
    return false;
}

void check_stored_roms() {
    for (const GameEntry& game : registered_games()) {
        if (check_stored_rom(game)) {
            verified_roms.insert(game.game_id);
        }
    }
}

bool load_stored_rom(const std::string& game_id) {
    // Asked before the registry, so a supplied ROM succeeds without a lookup, a file read or a
    // call to set_rom_contents here.
    if (vorn_rom_supplied(game_id)) {
        return true;
    }
    const std::optional<GameEntry> game = find_game(game_id);
    if (!game) {
        return false;
    }
    const fs::path path = stored_rom_path(game_id);
    std::optional<std::vector<uint8_t>> rom = read_stored_rom(path);
    if (!rom) {
        return false;
    }
    // Hashed again even for a vouched game, since these are the bytes that become the ROM
    // contents.
    if (rom_hash(*rom) == game->rom_hash) {
        set_rom_contents(std::move(*rom));
        return true;
    }
    fs::remove(path);
    return false;
}

// Looks in the set that check_stored_roms fills and does not open the file, so that check has to
// run first.
bool is_rom_valid(const std::string& game_id) { return verified_roms.contains(game_id); }

RomImportStatus select_rom(const fs::path& path, const std::string& game_id) {
    const std::optional<GameEntry> game = find_game(game_id);
    if (!game) {
        return RomImportStatus::unknown_game;
    }
    std::vector<uint8_t> rom = read_file_bytes(path);
    if (rom.empty()) {
        return RomImportStatus::unreadable;
    }
    // Must precede the hash and the name test, which both depend on byte order; the stored copy is
    // therefore in the normalized order too.
    if (!normalize_rom_byte_order(rom)) {
        return RomImportStatus::not_a_rom;
    }
    if (rom_hash(rom) == game->rom_hash) {
        write_file_bytes(stored_rom_path(game_id), rom);
        return RomImportStatus::ok;
    }
    // Reached on a hash mismatch. A matching internal name means the right game in another
    // version; with no registered name the two cases cannot be told apart, and wrong_version is
    // given.
    if (game->internal_name.empty() || has_internal_name(rom, game->internal_name)) {
        return RomImportStatus::wrong_version;
    }
    return RomImportStatus::wrong_rom;
}

void print_games() {
    for (const GameEntry& game : registered_games()) {
        std::fprintf(stderr, "\"%s\" (%s)%s\n", game.mod_game_id.c_str(), game.display_name.c_str(),
                     is_rom_valid(game.game_id) ? "" : " (No ROM)");
    }
}

// Takes mod_context_mutex itself, so callers must have released it. Mods that are not game modes
// are skipped.
void print_game_modes(const std::vector<mods::ModInfo>& mod_infos) {
    std::lock_guard lock(mod_context_mutex);
    for (const mods::ModInfo& mod : mod_infos) {
        if (mod.custom_gamemode) {
            std::fprintf(stderr, "\"%s\" (%s)%s\n", mod.mod_id.c_str(), mod.display_name.c_str(),
                         mode_is_enabled(mod.mod_id) ? "" : " (Disabled)");
        }
    }
}

// Collects the options first and starts the game only when everything asked for is available;
// otherwise it prints the choices and returns. Unknown arguments are ignored, and a repeated
// option keeps its last value.
void parse_game_arguments(int argc, const char* const* argv) {
    std::optional<std::string> game_name;
    std::optional<std::string> mode_name;
    bool mode_list_wanted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--game") {
            if (i + 1 < argc) {
                // The next argument is taken as the name whatever it is, even if it looks like an
                // option.
                game_name = argv[++i];
            } else {
                std::fprintf(stderr, "No argument was specified for the game. Possible options are:\n");
                print_games();
            }
        } else if (argument == "--game-mode") {
            if (i + 1 < argc) {
                mode_name = argv[++i];
            } else if (!game_name) {
                std::fprintf(stderr,
                             "No argument was specified for the game mode. The game must be specified first to "
                             "show the options.\n");
                return;
            } else {
                // A trailing --game-mode after a known game asks for the list of modes, which is
                // printed once the game has been checked.
                mode_list_wanted = true;
            }
        }
    }
    if (!game_name) {
        return;
    }
    std::optional<GameEntry> game;
    for (const GameEntry& candidate : registered_games()) {
        // The command line uses mod_game_id; storage, validity and the start use game_id.
        if (candidate.mod_game_id == *game_name) {
            game = candidate;
            break;
        }
    }
    if (!game) {
        std::fprintf(stderr, "Game \"%s\" is not available. Possible options are:\n", game_name->c_str());
        print_games();
        return;
    }
    if (!is_rom_valid(game->game_id)) {
        std::fprintf(stderr, "Game \"%s\" does not have a valid ROM. Please select a ROM on the launcher first.\n",
                     game_name->c_str());
        std::fprintf(stderr, "Game \"%s\" is not available. Possible options are:\n", game_name->c_str());
        print_games();
        return;
    }
    if (mode_name || mode_list_wanted) {
        std::vector<mods::ModInfo> mod_infos;
        {
            // Held for the copy alone, because print_game_modes locks the same mutex further down.
            std::lock_guard lock(mod_context_mutex);
            mod_infos = mod_context().list_mod_infos(game->mod_game_id);
        }
        if (mode_list_wanted) {
            std::fprintf(stderr, "No argument was specified for the game mode. Possible options are:\n");
            print_game_modes(mod_infos);
            return;
        }
        const auto mode = std::find_if(mod_infos.begin(), mod_infos.end(), [&](const mods::ModInfo& mod) {
            // A mod with the right id that is not a game mode is treated as not found.
            return mod.mod_id == *mode_name && mod.custom_gamemode;
        });
        bool enabled = false;
        if (mode != mod_infos.end()) {
            std::lock_guard lock(mod_context_mutex);
            enabled = mode_is_enabled(mode->mod_id);
        }
        // A disabled mode gets this hint and then the general message with the list below; an
        // unknown one gets the second message alone.
        if (mode != mod_infos.end() && !enabled) {
            std::fprintf(stderr, "Game mode \"%s\" is disabled. Please enable it on the mods menu first.\n",
                         mode_name->c_str());
        }
        if (mode == mod_infos.end() || !enabled) {
            std::fprintf(stderr, "Game mode \"%s\" is not available. Possible options are:\n", mode_name->c_str());
            print_game_modes(mod_infos);
            return;
        }
    }
    // An empty mode name stands for a start without a game mode.
    start_game(game->game_id, mode_name.value_or(""));
}

}  // namespace vrt
