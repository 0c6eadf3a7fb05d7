// Writing one mod's settings document outside the config-save thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "libvrt/src/mods/config/config.h"
#include "libvrt/src/value_types.h"

namespace vrt::mods {

// Writes {"mod_id", "mod_version", "vrt_version", "storage"} to the mod's
// settings file; true when the file now holds it.
bool save_mod_config_storage(const std::string& mod_id, const Version& version, config::Config& config,
                             const nlohmann::json& storage);

}  // namespace vrt::mods
