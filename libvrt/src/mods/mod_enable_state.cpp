// Switching mods on and off with the dependencies they pull in, and moving
// mods in the load order.
#include <algorithm>

#include "libvrt/src/mods/mod_context.h"

namespace vrt::mods {

namespace {

// Adds to `required` the non-optional dependencies of `start`, and theirs,
// leaving out those a block rule covers at the version the declaration asks
// for; returns the ids it added, in the order added.
std::vector<std::string> add_required_dependencies(ModContext& context, const std::string& start,
                                                   std::unordered_set<std::string>& required) {
    std::vector<std::string> added;
    std::vector<std::string> stack = {start};
    while (!stack.empty()) {
        const std::string id = std::move(stack.back());
        stack.pop_back();
        const auto found = context.opened_mods_by_id.find(id);
        if (found == context.opened_mods_by_id.end()) {
            continue;
        }
        for (const ModDependency& dependency : context.opened_mods[found->second].manifest.dependencies) {
            if (dependency.optional || required.contains(dependency.mod_id) ||
                context.is_mod_blocked(dependency.mod_id, dependency.version)) {
                continue;
            }
            required.insert(dependency.mod_id);
            added.push_back(dependency.mod_id);
            stack.push_back(dependency.mod_id);
        }
    }
    return added;
}

using KindCallback = void (*)(ModContext&, OpenedMod&);

// Tells each content kind of the mod, in the mod's order, through the chosen
// callback.
void tell_kinds(ModContext& context, size_t mod_index, KindCallback ModContentKind::*callback) {
    OpenedMod& mod = context.opened_mods[mod_index];
    for (const ModContentKindId kind : mod.content_types) {
        if (const KindCallback call = context.content_types[kind.value].*callback) {
            call(context, mod);
        }
    }
}

// While a game's mods are loaded, only mods of that game that may be
// switched at run time change, and only their kinds hear of it.
bool switchable_now(const ModContext& context, const OpenedMod& mod) {
    return context.loaded_game_index == SIZE_MAX ||
           (mod.runtime_toggleable && std::find(mod.game_indices.begin(), mod.game_indices.end(),
                                                context.loaded_game_index) != mod.game_indices.end());
}

}  // namespace

void ModContext::set_mod_enabled(const std::string& mod_id, bool enabled, bool save) {
    std::lock_guard lock(mod_state_mutex);
    const std::optional<size_t> index = find_mod(mod_id);
    if (!index) {
        return;
    }
    const OpenedMod& mod = opened_mods[*index];
    const bool game_loaded = loaded_game_index != SIZE_MAX;
    if (!switchable_now(*this, mod)) {
        return;
    }
    if (is_mod_blocked(mod_id, mod.manifest.version)) {
        return;
    }
    // A content kind hears of a mod when it goes from neither set to one of
    // them, and when it leaves both; of a dependency only when that one could
    // be switched now by itself.
    const auto in_either_set = [&](const std::string& id) {
        return enabled_mods.contains(id) || dependency_enabled_mods.contains(id);
    };
    const auto tell_if_opened = [&](const std::string& id, KindCallback ModContentKind::*callback) {
        const std::optional<size_t> found = find_mod(id);
        if (found && switchable_now(*this, opened_mods[*found])) {
            tell_kinds(*this, *found, callback);
        }
    };
    if (enabled) {
        const bool was_enabled = in_either_set(mod_id);
        if (enabled_mods.insert(mod_id).second) {
            if (game_loaded && !was_enabled) {
                tell_kinds(*this, *index, &ModContentKind::on_enabled);
            }
            for (const std::string& added : add_required_dependencies(*this, mod_id, dependency_enabled_mods)) {
                if (game_loaded && !enabled_mods.contains(added)) {
                    tell_if_opened(added, &ModContentKind::on_enabled);
                }
            }
        }
    } else if (enabled_mods.erase(mod_id) > 0) {
        std::unordered_set<std::string> required;
        for (const std::string& id : enabled_mods) {
            add_required_dependencies(*this, id, required);
        }
        if (game_loaded) {
            if (!required.contains(mod_id)) {
                tell_kinds(*this, *index, &ModContentKind::on_disabled);
            }
            for (const std::string& id : dependency_enabled_mods) {
                if (!required.contains(id) && !enabled_mods.contains(id) && id != mod_id) {
                    tell_if_opened(id, &ModContentKind::on_disabled);
                }
            }
        }
        dependency_enabled_mods = std::move(required);
    }
    if (save) {
        mod_config_queue.enqueue(ModConfigQueueSave{});
    }
}

void ModContext::move_mod_in_order(const std::string& mod_game_id, const std::string& mod_id, size_t position) {
    std::lock_guard lock(mod_state_mutex);
    const auto game = mod_game_ids.find(mod_game_id);
    const size_t game_index = game == mod_game_ids.end() ? SIZE_MAX : game->second;
    const std::optional<size_t> moved = find_mod(mod_id);
    if (!moved) {
        return;
    }
    const auto counted = [&](size_t index) {
        if (mod_game_id.empty()) {
            return true;
        }
        const std::vector<size_t>& games = opened_mods[index].game_indices;
        return std::find(games.begin(), games.end(), game_index) != games.end();
    };
    opened_mods_order.erase(std::remove(opened_mods_order.begin(), opened_mods_order.end(), *moved),
                            opened_mods_order.end());
    auto insert_at = opened_mods_order.end();
    size_t seen = 0;
    for (auto entry = opened_mods_order.begin(); entry != opened_mods_order.end(); ++entry) {
        if (counted(*entry) && seen++ == position) {
            insert_at = entry;
            break;
        }
    }
    opened_mods_order.insert(insert_at, *moved);
    rebuild_order_positions();
    for (const ModContentKindId kind : opened_mods[*moved].content_types) {
        if (const auto call = content_types[kind.value].on_reordered) {
            call(*this);
        }
    }
    mod_config_queue.enqueue(ModConfigQueueSave{});
}

void ModContext::rebuild_order_positions() {
    mod_order_positions.assign(opened_mods.size(), SIZE_MAX);
    for (size_t position = 0; position < opened_mods_order.size(); ++position) {
        mod_order_positions[opened_mods_order[position]] = position;
    }
}

}  // namespace vrt::mods
