// Small value types of the mod system: content and container kinds, block
// rules, the failures a scan or a load reports, the description of one mod
// handed out of the mod system, and the requests of the config-save thread.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "libvrt/src/mods/mod_manifest.h"
#include "libvrt/src/mods/mod_status.h"
#include "libvrt/src/value_types.h"

namespace vrt::mods {

class ModContext;
class OpenedMod;

// The index of a content kind in the context's table.
struct ModContentKindId {
    size_t value = 0;
    bool operator==(const ModContentKindId&) const = default;
};

// What a mod may carry, told by a marker file in its container.
struct ModContentKind {
    std::string marker_file;
    bool runtime_toggleable = false;  // may be switched while a game's mods are loaded
    void (*on_enabled)(ModContext& context, OpenedMod& mod) = nullptr;
    void (*on_disabled)(ModContext& context, OpenedMod& mod) = nullptr;
    void (*on_reordered)(ModContext& context) = nullptr;
};

// Which archives are mods, by file extension.
struct ModContainerKind {
    std::vector<ModContentKindId> content_types;  // empty: any kind
    bool requires_manifest = false;
};

// 0 none, 1 already part of the game, 2 this version causes issues, 3 the
// mod causes issues.
using ModBlockReason = uint32_t;

struct ModBlockRule {
    ModBlockReason reason = 0;
    Version up_to_version;  // -1.-1.-1 with no suffix: every version
};

struct ModOpenFailure {
    std::filesystem::path path;
    ModOpenStatus status = 0;
    std::string detail;
};

struct ModLoadFailure {
    std::string mod_id;
    ModLoadStatus status = 0;
    std::string detail;
};

struct DependencyError {
    ModLoadStatus status = 0;
    std::string detail;
};

// One game function hooked by a mod and not replaced by one.
struct HookedFunction {
    uint32_t section_vrom = 0;
    uint32_t vram = 0;
    bool at_return = false;
    size_t slot = 0;
};

// A game entry that a load overwrote: the bytes before, and the mod that
// replaced it (empty for a redirection to regenerated game code).
struct ReplacedEntry {
    std::array<uint8_t, 16> saved{};
    std::string mod_id;
};

// A self-contained description of one opened mod.
struct ModInfo {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

// 0 met, 1 not a declared dependency, 2 declared but not being loaded, 3
// loaded in an older version than required.
using DependencyState = int;

// Requests of the config-save thread.
struct ModConfigQueueSaveMod {
    std::string mod_id;  // that mod's settings changed
};
struct ModConfigQueueSave {};          // the enable set or load order changed
struct ModConfigQueueEnd {};           // stop the thread
struct ModConfigSetLatestGamemode {};  // the game mode changed
using ModConfigRequest =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;

}  // namespace vrt::mods
