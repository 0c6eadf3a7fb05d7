// Saving in the background: callers queue a request and return; the
// config-save thread collects requests until a quiet period passes without
// a new one, then writes each changed mod's settings file once and, when
// asked, "mods.json" once.
#include <functional>
#include <nlohmann/json.hpp>

#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/config/config_storage.h"
#include "libvrt/src/mods/config/json_file.h"
#include "libvrt/src/mods/config_save.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/mods/mods_list_file.h"
#include "libvrt/src/mods/versions.h"

namespace vrt::mods {

namespace {

// What to write for one mod, taken under the mutexes and written without.
struct SettingsWrite {
    std::filesystem::path path;
    nlohmann::json document;
    std::function<void()> on_saved;
};

// Adds a request to what is waiting; true for the end request.
bool collect(const ModConfigRequest& request, std::unordered_set<std::string>& waiting_mods, bool& list_requested) {
    if (const auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&request)) {
        waiting_mods.insert(save_mod->mod_id);
    } else if (std::holds_alternative<ModConfigQueueEnd>(request)) {
        return true;
    } else {
        list_requested = true;
    }
    return false;
}

}  // namespace

void ModContext::write_config_value(size_t mod_index, const std::string& option_id,
                                    const config::OptionValue& value) {
    if (mod_index >= opened_mods.size()) {
        return;
    }
    std::lock_guard lock(config_mutex);
    OpenedMod& mod = opened_mods[mod_index];
    mod.config.set_value(option_id, value);
    mod_config_queue.enqueue(ModConfigQueueSaveMod{mod.manifest.mod_id});
}

void ModContext::write_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                          const config::OptionValue& value) {
    if (const std::optional<size_t> index = find_mod(mod_id)) {
        write_config_value(*index, option_id, value);
    }
}

void ModContext::set_latest_game_mode(const std::string& mode) {
    std::lock_guard lock(mod_state_mutex);
    latest_game_mode_id = mode;
    mod_config_queue.enqueue(ModConfigSetLatestGamemode{});
}

void ModContext::write_pending(std::unordered_set<std::string>& waiting_mods, bool& list_requested) {
    std::vector<SettingsWrite> settings;
    std::filesystem::path list_path;
    nlohmann::json list;
    {
        std::lock_guard state_lock(mod_state_mutex);
        for (const std::string& mod_id : waiting_mods) {
            const std::optional<size_t> index = find_mod(mod_id);
            if (!index) {
                continue;
            }
            config::Config& mod_config = opened_mods[*index].config;
            std::lock_guard config_lock(config_mutex);
            if (const std::optional<std::filesystem::path> path = config::storage_file_path(mod_config)) {
                settings.push_back({*path, mod_config.build_storage_json(), mod_config.on_saved});
            }
        }
        waiting_mods.clear();
        // Until a scan has been applied the enable state says nothing about
        // the file; the request waits.
        // The document is made here rather than from copies of the sets:
        // the list is written that much sooner after the quiet period.
        if (list_requested && mods_list_ready) {
            list_requested = false;
            list_path = mods_list_path;
            nlohmann::json order = nlohmann::json::array();
            for (const size_t index : opened_mods_order) {
                order.push_back(opened_mods[index].manifest.mod_id);
            }
            list = mods_list_document(latest_game_mode_id, enabled_mods, std::move(order));
        }
    }
    for (const SettingsWrite& write : settings) {
        config::write_json_file(write.path, write.document);
        if (write.on_saved) {
            write.on_saved();
        }
    }
    if (!list.is_null() && !list_path.empty()) {
        write_mods_list_document(list_path, list);
    }
}

void ModContext::config_save_thread() {
    std::unordered_set<std::string> waiting_mods;
    bool list_requested = false;
    ModConfigRequest request;
    for (;;) {
        mod_config_queue.wait_dequeue(request);
        bool ending = collect(request, waiting_mods, list_requested);
        while (!ending) {
            if (mod_config_queue.wait_dequeue_timed(request, quiet_period)) {
                ending = collect(request, waiting_mods, list_requested);
                continue;
            }
            write_pending(waiting_mods, list_requested);
            if (!list_requested) {
                break;
            }
        }
        if (ending) {
            // What came in during the last quiet period is written too.
            write_pending(waiting_mods, list_requested);
            return;
        }
    }
}

bool save_mod_config_storage(const std::string& mod_id, const Version& version, config::Config& mod_config,
                             const nlohmann::json& storage) {
    nlohmann::json document = nlohmann::json::object();
    document["mod_id"] = mod_id;
    document["mod_version"] = version_to_string(version);
    document["vrt_version"] = version_to_string(get_project_version());
    document["storage"] = storage;
    return mod_config.write_config_storage_file(document);
}

}  // namespace vrt::mods
