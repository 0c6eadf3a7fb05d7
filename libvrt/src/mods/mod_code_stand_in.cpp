// STAND-IN; see mod_code_stand_in.h.
#include "libvrt/src/mods/mod_code_stand_in.h"

#include "guestos/errors.h"
#include "libvrt/src/mods/mod_context.h"

namespace vrt::mods {

void register_config_api_exports() {}
void register_hook_exports() {}

// Loads nothing: no mod code runs, and the game starts with its own code.
std::vector<ModLoadFailure> ModContext::load_enabled_mods_for_game(const GameEntry&, const std::string&, uint8_t*,
                                                                   int32_t, uint32_t& ram_used) {
    ram_used = 0;
    return {};
}

void on_code_mod_enabled(ModContext& context, OpenedMod& mod) {
    const auto loaded = context.loaded_mods_by_id.find(mod.manifest.mod_id);
    if (loaded == context.loaded_mods_by_id.end()) {
        VORN_FATAL("false && \"Failed to find enabled code mod\"");
    }
    context.loaded_code_mods.push_back(loaded->second);
}

}  // namespace vrt::mods
