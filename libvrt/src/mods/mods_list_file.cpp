/*
 * Saves and restores which mods are enabled, their load order and the last game mode. Writing
 * builds a JSON document and then stores it, so the two steps can be run apart. Reading fills only
 * what the file provides, and apply_mods_list_file merges that with the mods opened by the scan,
 * which must already be in the table. It sets the order under mod_state_mutex, then enables mods
 * one by one after releasing it.
 */
#include "libvrt/src/mods/mods_list_file.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "libvrt/src/mods/config/json_file.h"
#include "libvrt/src/mods/mod_context.h"

namespace vrt::mods {

using nlohmann::json;

json mods_list_document(const std::string& latest_game_mode, const std::unordered_set<std::string>& enabled_mods,
                        json order) {
    json document = json::object();
    // Starting from an array makes an empty set come out as [] and not null. The ids follow the
    // set's arbitrary order, which carries no meaning.
    document["enabled_mods"] = json::array();
    for (const std::string& id : enabled_mods) {
        document["enabled_mods"].push_back(id);
    }
    document["latest_game_mode"] = latest_game_mode;
    document["mod_order"] = std::move(order);
    return document;
}

bool write_mods_list_document(const std::filesystem::path& path, const json& document) {
    return config::write_json_file(path, document);
}

bool write_mods_list_file(const std::filesystem::path& path, const std::string& latest_game_mode,
                          const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& order) {
    return write_mods_list_document(path, mods_list_document(latest_game_mode, enabled_mods, order));
}

bool read_mods_list_file(const std::filesystem::path& path, std::string& latest_game_mode,
                         std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& order) {
    const std::optional<json> document = config::read_json_file_with_backup(path);
    if (!document) {
        return false;
    }
    // A document that parses but is not an object still counts as read, so true does not promise
    // that any output was filled.
    if (!document->is_object()) {
        return true;
    }
    if (const auto enabled = document->find("enabled_mods"); enabled != document->end()) {
        // The ids are gathered apart first, so a malformed array adds none of its entries to the
        // caller's set.
        std::vector<std::string> ids;
        if (json_to_string_array(*enabled, ids)) {
            enabled_mods.insert(ids.begin(), ids.end());
        }
    }
    if (const auto listed = document->find("mod_order"); listed != document->end()) {
        json_to_string_array(*listed, order);
    }
    if (const auto mode = document->find("latest_game_mode"); mode != document->end()) {
        latest_game_mode = mode->is_string() ? mode->get<std::string>() : std::string();
    }
    return true;
}

void ModContext::apply_mods_list_file() {
    std::string game_mode = latest_game_mode();
    const std::string mode_before = game_mode;
    std::unordered_set<std::string> enabled;
    std::vector<std::string> listed;
    std::filesystem::path path;
    {
        std::lock_guard lock(mod_state_mutex);
        path = mods_list_path;
    }
    // The result is not needed: after a failed read both lists are empty, so mods keep table order
    // and their manifest defaults decide.
    read_mods_list_file(path, game_mode, enabled, listed);

    std::vector<bool> is_listed;
    {
        std::lock_guard lock(mod_state_mutex);
        // An absent key or a failed read leaves both values equal, and the stored mode is then not
        // touched.
        if (game_mode != mode_before) {
            latest_game_mode_id = game_mode;
        }
        const size_t count = opened_mods.size();
        // Unlisted mods keep their index as key and listed ones get count + position, so unlisted
        // mods come first. With three mods and a list naming mod 2, then mod 0, the keys are 4, 1,
        // 3 and the order is 1, 2, 0. Ids of mods no longer present are skipped.
        std::vector<size_t> sort_keys(count);
        is_listed.assign(count, false);
        for (size_t index = 0; index < count; ++index) {
            sort_keys[index] = index;
        }
        for (size_t position = 0; position < listed.size(); ++position) {
            if (const std::optional<size_t> index = find_mod(listed[position])) {
                sort_keys[*index] = count + position;
                is_listed[*index] = true;
            }
        }
        opened_mods_order.resize(count);
        for (size_t index = 0; index < count; ++index) {
            opened_mods_order[index] = index;
        }
        std::sort(opened_mods_order.begin(), opened_mods_order.end(),
                  [&](size_t a, size_t b) { return sort_keys[a] < sort_keys[b]; });
        rebuild_order_positions();
    }
    for (size_t index = 0; index < is_listed.size(); ++index) {
        const ParsedManifest& manifest = opened_mods[index].manifest;
        // A listed mod missing from the enabled ids stays off even if its manifest enables it by
        // default; that default counts only for mods the list does not know yet.
        if (enabled.contains(manifest.mod_id) || (!is_listed[index] && manifest.enabled_by_default)) {
            set_mod_enabled(manifest.mod_id, true, false);
        }
    }
    // Set last, so the flag does not turn true before the order and the enabled mods are in place.
    std::lock_guard lock(mod_state_mutex);
    mods_list_ready = true;
}

}  // namespace vrt::mods
