// Read-only questions about the opened mods, by mod index or by mod id.
#include <algorithm>

#include "guestos/errors.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/mods/versions.h"

namespace vrt::mods {

namespace {

// The initialisers are positional, so their order must follow the fields of ModInfo; the three
// flags at the end are all bool, and swapping two would still compile. runtime_toggleable comes
// from the opened mod, the rest from its manifest. The result holds its own copies and outlives
// the mod's entry in the table.
ModInfo make_info(const OpenedMod& mod) {
    const ParsedManifest& manifest = mod.manifest;
    return ModInfo{manifest.mod_id,          manifest.display_name, manifest.description,
                   manifest.short_description, manifest.version,    manifest.authors,
                   manifest.dependencies,    mod.runtime_toggleable, manifest.enabled_by_default,
                   manifest.custom_gamemode};
}

// Callers pass SIZE_MAX for a game id they could not resolve; it matches no mod as long as no mod
// lists that value.
bool plays_game(const OpenedMod& mod, size_t game_index) {
    return std::find(mod.game_indices.begin(), mod.game_indices.end(), game_index) != mod.game_indices.end();
}

}  // namespace

std::string ModContext::get_mod_display_name(size_t mod_index) {
    return mod_index < opened_mods.size() ? opened_mods[mod_index].manifest.display_name : std::string();
}

std::filesystem::path ModContext::get_mod_path(size_t mod_index) {
    return mod_index < opened_mods.size() ? opened_mods[mod_index].manifest.path : std::filesystem::path();
}

// Gives the id of the dependency and the name of the imported function. A bad mod or import index
// gives two empty strings.
std::pair<std::string, std::string> ModContext::describe_mod_import(size_t mod_index, size_t import_index) {
    if (mod_index >= opened_mods.size()) {
        return {};
    }
    const Vrc::SymbolContext& symbols = *opened_mods[mod_index].recompiler_context;
    if (import_index >= symbols.import_symbols.size()) {
        return {};
    }
    const Vrc::ImportedFunction& import = symbols.import_symbols[import_index];
    // An import whose dependency index lies past the dependency list still reports its function
    // name, with an empty dependency.
    const std::string dependency =
        import.dependency_index < symbols.dependencies.size() ? symbols.dependencies[import.dependency_index] : "";
    return {dependency, import.name};
}

// Unlike the queries by mod index, an id outside the table has no fallback answer here: it is a
// broken precondition.
bool ModContext::is_content_kind_toggleable(ModContentKindId content_type) {
    if (content_type.value >= content_types.size()) {
        VORN_FATAL("content_type.value < content_types.size()");
    }
    return content_types[content_type.value].runtime_toggleable;
}

// Tells only of mods enabled in their own right. A mod that is on just because another needs it is
// found by is_enabled_as_dependency, so "is it on at all" takes both, as in count_game_modes.
bool ModContext::is_enabled(const std::string& mod_id) { return enabled_mods.contains(mod_id); }

bool ModContext::is_enabled_as_dependency(const std::string& mod_id) {
    return dependency_enabled_mods.contains(mod_id);
}

// A rule with reason 0 blocks nothing, whatever its version says.
bool ModContext::is_mod_blocked(const std::string& mod_id, const Version& version) {
    const auto rule = mod_block_rules.find(mod_id);
    if (rule == mod_block_rules.end() || rule->second.reason == 0) {
        return false;
    }
    // This test has to come before the comparison: the marker is -1.-1.-1, so a mod at 1.0.0 would
    // compare as newer than it and pass as not blocked.
    if (rule->second.up_to_version == no_version()) {
        return true;
    }
    // The limit is inclusive: a rule up to 1.2.0 blocks 1.1.9 and 1.2.0, but not 1.2.1.
    return compare_versions(version, rule->second.up_to_version) <= 0;
}

// Looks at the id alone, so it reports a reason even for a mod version newer than the rule's
// limit; is_mod_blocked makes the decision.
ModBlockReason ModContext::get_block_reason(const std::string& mod_id) {
    const auto rule = mod_block_rules.find(mod_id);
    return rule == mod_block_rules.end() ? 0 : rule->second.reason;
}

// The "no version" answer means either no rule or a rule for every version; get_block_reason tells
// them apart.
Version ModContext::get_block_version(const std::string& mod_id) {
    const auto rule = mod_block_rules.find(mod_id);
    return rule == mod_block_rules.end() ? no_version() : rule->second.up_to_version;
}

size_t ModContext::opened_mod_count() { return opened_mods.size(); }

// SIZE_MAX in the table marks a mod without a position, which is as fatal here as an index past
// the end.
size_t ModContext::mod_order_position(size_t mod_index) {
    if (mod_index >= mod_order_positions.size() || mod_order_positions[mod_index] == SIZE_MAX) {
        VORN_FATAL("false");
    }
    return mod_order_positions[mod_index];
}

// SIZE_MAX means only that the id is unknown. A known mod without a position still ends in the
// fatal error of mod_order_position.
size_t ModContext::mod_order_position_by_id(const std::string& mod_id) {
    const std::optional<size_t> index = find_mod(mod_id);
    return index ? mod_order_position(*index) : SIZE_MAX;
}

Version ModContext::get_mod_version(size_t mod_index) {
    return mod_index < opened_mods.size() ? opened_mods[mod_index].manifest.version : no_version();
}

std::string ModContext::get_mod_id(size_t mod_index) {
    return mod_index < opened_mods.size() ? opened_mods[mod_index].manifest.mod_id : std::string();
}

std::filesystem::path ModContext::get_mod_path_by_id(const std::string& mod_id) {
    const std::optional<size_t> index = find_mod(mod_id);
    return index ? opened_mods[*index].manifest.path : std::filesystem::path();
}

// The map is keyed by native path strings, so the wide name is converted through a path first. The
// whole string must match; no folder part is stripped.
std::string ModContext::mod_id_for_filename(const std::wstring& file_name) {
    const auto found = opened_mods_by_filename.find(std::filesystem::path(file_name).native());
    return found == opened_mods_by_filename.end() ? std::string() : opened_mods[found->second].manifest.mod_id;
}

// The reference points into the opened mod, so it must not be kept once the table of opened mods
// changes.
const config::OptionSchema& ModContext::config_schema_of(const std::string& mod_id) {
    const std::optional<size_t> index = find_mod(mod_id);
    return index ? opened_mods[*index].config.schema : empty_config_schema;
}

// Hands out the live settings without taking config_mutex, which guards them; the pointer is null
// for an unknown id.
config::Config* ModContext::config_of(const std::string& mod_id) {
    const std::optional<size_t> index = find_mod(mod_id);
    return index ? &opened_mods[*index].config : nullptr;
}

const std::vector<char>& ModContext::thumbnail_of(const std::string& mod_id) {
    const std::optional<size_t> index = find_mod(mod_id);
    return index ? opened_mods[*index].thumbnail : empty_thumbnail;
}

config::OptionValue ModContext::read_config_value(size_t mod_index, const std::string& option_id) {
    if (mod_index >= opened_mods.size()) {
        return {};
    }
    // The returned value is built before the lock is released, so the settings are not read while
    // another holder of config_mutex changes them.
    std::lock_guard lock(config_mutex);
    return opened_mods[mod_index].config.get_value(option_id);
}

config::OptionValue ModContext::read_config_value_by_id(const std::string& mod_id, const std::string& option_id) {
    const std::optional<size_t> index = find_mod(mod_id);
    return index ? read_config_value(*index, option_id) : config::OptionValue();
}

// The checks run from declared to loaded to version, and the first that fails decides. A bad mod
// index gives 1, the same as an undeclared dependency.
DependencyState ModContext::dependency_state(size_t mod_index, const std::string& dependency_id) {
    if (mod_index >= opened_mods.size()) {
        return 1;
    }
    const ParsedManifest& manifest = opened_mods[mod_index].manifest;
    const auto declared = manifest.dependency_index.find(dependency_id);
    if (declared == manifest.dependency_index.end()) {
        return 1;
    }
    // Being opened is not enough: a dependency found by the scan but absent from the loaded mods
    // gives 2.
    const auto loaded = loaded_mods_by_id.find(dependency_id);
    if (loaded == loaded_mods_by_id.end()) {
        return 2;
    }
    const Version& required = manifest.dependencies[declared->second].version;
    // The required version is a minimum: with 2.0.0 required, a loaded 1.9.0 gives 3, while 2.0.0
    // and 2.1.0 give 0.
    return compare_versions(opened_mods[loaded->second].manifest.version, required) < 0 ? 3 : 0;
}

std::optional<ModInfo> ModContext::find_mod_info(const std::string& mod_id) {
    const std::optional<size_t> index = find_mod(mod_id);
    if (!index) {
        return std::nullopt;
    }
    return make_info(opened_mods[*index]);
}

// Lists the mods in load order, not in index order. An empty game id means every game, while an
// unknown one gives an empty list.
std::vector<ModInfo> ModContext::list_mod_infos(const std::string& mod_game_id) {
    const auto game = mod_game_ids.find(mod_game_id);
    const size_t game_index = game == mod_game_ids.end() ? SIZE_MAX : game->second;
    std::vector<ModInfo> infos;
    for (const size_t index : opened_mods_order) {
        if (mod_game_id.empty() || plays_game(opened_mods[index], game_index)) {
            infos.push_back(make_info(opened_mods[index]));
        }
    }
    return infos;
}

// The game filter works as in list_mod_infos. Unless disabled mods are included, a mod counts when
// it is enabled either directly or as a dependency.
size_t ModContext::count_game_modes(const std::string& mod_game_id, bool include_disabled) {
    const auto game = mod_game_ids.find(mod_game_id);
    const size_t game_index = game == mod_game_ids.end() ? SIZE_MAX : game->second;
    return static_cast<size_t>(std::count_if(opened_mods.begin(), opened_mods.end(), [&](const OpenedMod& mod) {
        const std::string& id = mod.manifest.mod_id;
        return mod.manifest.custom_gamemode && (mod_game_id.empty() || plays_game(mod, game_index)) &&
               (include_disabled || enabled_mods.contains(id) || dependency_enabled_mods.contains(id));
    }));
}

}  // namespace vrt::mods
