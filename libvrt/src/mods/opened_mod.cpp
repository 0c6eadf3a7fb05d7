/*
 * Builds the record of an opened mod by taking over the scan's results, giving it a fresh symbol
 * context and working out whether it can be toggled at runtime.
 */
#include "libvrt/src/mods/opened_mod.h"

#include "guestos/errors.h"
#include "libvrt/src/mods/mod_context.h"

namespace vrt::mods {

OpenedMod::OpenedMod(const ModContext& context, ParsedManifest&& manifest, config::Config&& config,
                     std::vector<size_t>&& game_indices, std::vector<ModContentKindId>&& content_types,
                     std::vector<char>&& thumbnail)
    : manifest(std::move(manifest)),
      config(std::move(config)),
      recompiler_context(std::make_unique<Vrc::SymbolContext>()),
      content_types(std::move(content_types)),
      thumbnail(std::move(thumbnail)),
      game_indices(std::move(game_indices)) {
    // The member is meant here: the parameter of the same name was already moved from.
    for (const ModContentKindId kind : this->content_types) {
        VORN_CHECK(kind.value < context.content_types.size());
        if (!context.content_types[kind.value].runtime_toggleable) {
            runtime_toggleable = false;
            break;
        }
    }
}

}  // namespace vrt::mods
