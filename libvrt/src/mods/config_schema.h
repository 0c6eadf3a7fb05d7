// Reads the "config_schema" of a mod's "mod.json" into the mod's Config:
// one option per entry of its "options" array, then each entry's
// "disabled_from" and "hidden_from" rules. Every fault is an opening status
// with a detail naming the offending key; nothing here throws for bad input.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libvrt/src/mods/config/config.h"
#include "libvrt/src/mods/mod_status.h"

namespace vrt::mods {

// The schema step of the manifest reader: no "config_schema" gives no
// options. Without a Config the entries are still checked but the rules are
// not read.
ModOpenStatus parse_config_schema(const nlohmann::json& manifest, config::Config* config, std::string& detail);

// Checks one option entry and adds it to the Config.
ModOpenStatus parse_config_option(const nlohmann::json& entry, config::Config& config, std::string& detail);

// Registers one entry's rules: 0, or 18 for a bad "disabled_from", 19 for a
// bad "hidden_from".
ModOpenStatus parse_option_dependency(const nlohmann::json& entry, config::Config& config);

// One rule key of an entry; true when absent or valid and registered.
bool parse_dependency_key(const nlohmann::json& entry, const char* key, config::Config& config);

// The source values a rule's "matches" names, by the source option's type.
std::vector<config::OptionValue> parse_dependency_matches(const nlohmann::json& matches,
                                                          const config::OptionDef& source);

}  // namespace vrt::mods
