// "mods.json" in the storage folder: the ids the user enabled, the load
// order and the game mode last started, kept across runs.
//   {"enabled_mods": [ids], "latest_game_mode": mode, "mod_order": [ids]}
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

namespace vrt::mods {

// Writes the file through ".temp", keeping the previous one as ".bak".
// False when it could not be written; the old file then stays.
bool write_mods_list_file(const std::filesystem::path& path, const std::string& latest_game_mode,
                          const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& order);

// The two steps of write_mods_list_file, for a caller that takes the
// document under a lock and writes it without: the document of the file
// (order an array of ids), and its writing.
nlohmann::json mods_list_document(const std::string& latest_game_mode,
                                  const std::unordered_set<std::string>& enabled_mods, nlohmann::json order);
bool write_mods_list_document(const std::filesystem::path& path, const nlohmann::json& document);

// Reads the file, or its ".bak" when it does not open or parse. False, with
// the outputs untouched, when neither gives a document. Keys of the wrong
// type are skipped: a bad "enabled_mods" adds nothing, a bad "mod_order"
// empties the order, a "latest_game_mode" that is not a string empties the
// mode; an absent key leaves its output alone.
bool read_mods_list_file(const std::filesystem::path& path, std::string& latest_game_mode,
                         std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& order);

}  // namespace vrt::mods
