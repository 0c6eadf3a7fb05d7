// Construction and teardown of the mod context, its kind tables and small
// registrations, and the table of opened mods.
#include "libvrt/src/mods/mod_context.h"

#include <cstdio>

#include "guestos/errors.h"

#include <pthread.h>

namespace vrt::mods {

// Sets up the tables that mods are checked against and keeps the opened mods in one vector, whose
// positions are the mod indices used by the lookups and the load order. The constructor registers
// the built-in kinds before it starts the config-save thread; the destructor stops that thread
// through its queue. Registrations come first, then store_opened_mod appends each mod with its id
// and file name lookups. forget_opened_mods empties these together, but does nothing while a load
// is in effect.
ModContext::ModContext(std::chrono::milliseconds quiet_period) : quiet_period(quiet_period) {
    code_content_type_id = add_content_kind({"mod_syms.bin", false, &on_code_mod_enabled, nullptr, nullptr});
    rom_patch_content_type_id = add_content_kind({"patch.bps", false, nullptr, nullptr, nullptr});
    add_container_kind("vmod", {}, true);
    mod_config_thread = std::make_unique<std::thread>([this] { config_save_thread(); });
    // Named before anyone can see it, so thread listings can tell it apart.
    pthread_setname_np(mod_config_thread->native_handle(), config_save_thread_name);
}

ModContext::~ModContext() {
    // The end request must be queued before the join, which waits for the thread function to
    // return. Joining in the destructor body also keeps the queue and the mutexes alive until the
    // thread has finished with them.
    mod_config_queue.enqueue(ModConfigQueueEnd{});
    mod_config_thread->join();
}

ModContentKindId ModContext::add_content_kind(const ModContentKind& kind) {
    content_types.push_back(kind);
    // The id is the position in content_types, so the first kind gets 0 and the next 1. Removing
    // or reordering entries would make ids already handed out point at other kinds.
    return ModContentKindId{content_types.size() - 1};
}

bool ModContext::add_container_kind(const std::string& extension, const std::vector<ModContentKindId>& content_kinds,
                                    bool requires_manifest) {
    // All checks come before the insert, so a refused call leaves the table as it was.
    for (const ModContentKindId kind : content_kinds) {
        if (kind.value >= content_types.size()) {
            return false;
        }
    }
    // Discovery looks containers up by path extension(), which holds just the last part:
    // "pack.tar.gz" gives ".gz", so a ".tar.gz" key could not match.
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    return container_types.try_emplace("." + extension, ModContainerKind{content_kinds, requires_manifest}).second;
}

void ModContext::add_mod_game_id(const std::string& mod_game_id) {
    // The size is taken before the insert, so new ids get 0, 1, 2 and so on without gaps. A
    // repeated id keeps its first index.
    mod_game_ids.try_emplace(mod_game_id, mod_game_ids.size());
}

void ModContext::add_embedded_mod(const std::string& mod_id, std::span<const uint8_t> zip_bytes) {
    embedded_mods.try_emplace(mod_id, zip_bytes);
}

void ModContext::block_mod(const std::string& mod_id, ModBlockReason reason, const Version& up_to) {
    mod_block_rules[mod_id] = ModBlockRule{reason, up_to};
}

void ModContext::set_mods_list_path(const std::filesystem::path& path) {
    std::lock_guard lock(mod_state_mutex);
    mods_list_path = path;
}

void ModContext::set_config_folder(const std::filesystem::path& path) { config_folder = path; }

std::string ModContext::latest_game_mode() {
    std::lock_guard lock(mod_state_mutex);
    return latest_game_mode_id;
}

void ModContext::forget_opened_mods() {
    // The opened mods own the code guest threads may be running.
    if (mods_loaded()) {
        std::fputs("Mods are loaded; the opened mods are kept\n", stdout);
        std::fflush(stdout);
        return;
    }
    // The lookups, the order and the positions hold indices into opened_mods, so they have to be
    // emptied with it.
    std::lock_guard lock(mod_state_mutex);
    opened_mods_by_id.clear();
    opened_mods_by_filename.clear();
    opened_mods.clear();
    opened_mods_order.clear();
    mod_order_positions.clear();
    seen_mod_ids.clear();
    enabled_mods.clear();
    dependency_enabled_mods.clear();
    mods_list_ready = false;
}

void ModContext::store_opened_mod(ParsedManifest&& manifest, config::Config&& config,
                                  std::vector<size_t>&& game_indices, std::vector<ModContentKindId>&& content_types,
                                  std::vector<char>&& thumbnail) {
    std::lock_guard lock(mod_state_mutex);
    const size_t index = opened_mods.size();
    // Both lookups read the manifest, so they come before the emplace_back that moves it away. An
    // id or file name already present keeps its earlier index.
    opened_mods_by_id.try_emplace(manifest.mod_id, index);
    opened_mods_by_filename.try_emplace(manifest.path.filename().native(), index);
    opened_mods.emplace_back(*this, std::move(manifest), std::move(config), std::move(game_indices),
                             std::move(content_types), std::move(thumbnail));
    opened_mods_order.push_back(index);
}

std::optional<size_t> ModContext::find_mod(const std::string& mod_id) const {
    const auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return std::nullopt;
    }
    return found->second;
}

void on_code_mod_enabled(ModContext& context, OpenedMod& mod) {
    const auto loaded = context.loaded_mods_by_id.find(mod.manifest.mod_id);
    if (loaded == context.loaded_mods_by_id.end()) {
        VORN_FATAL("false && \"Failed to find enabled code mod\"");
    }
    context.loaded_code_mods.push_back(loaded->second);
}

}  // namespace vrt::mods
