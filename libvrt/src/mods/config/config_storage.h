// Where a Config's values persist and how they are written and read: one
// JSON file per mod, named after the mod id, in the storage folder's
// "mod_config" (a host configuration's file lies in the storage folder and
// holds the values object alone). A mod document:
//   {"mod_id": id, "mod_version": text, "storage": {values}, "vrt_version": text}
// The Config members that write and read are declared in config.h.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "libvrt/src/mods/config/config.h"

namespace vrt::config {

// The storage folder followed by "mod_config" for mods, the storage folder
// itself for the host.
std::filesystem::path mod_config_folder(bool for_mod);

// Whether a mod id can name one file inside the folder: not empty, "." or
// "..", no '/', '\\' or ':', no control character, valid UTF-8.
bool can_name_storage_file(std::string_view mod_id);

// The Config's file; nothing for a mod whose id cannot name one.
std::optional<std::filesystem::path> storage_file_path(const Config& config);

// One member per option: its committed value (else its default) in stored
// form. A value of another type than its option's is written as the
// option's default.
nlohmann::json build_values_object(const Config& config);

// A stored JSON value as an OptionValue of the option's type; the option's
// default for a value of the wrong kind or an unknown Enum key.
OptionValue convert_stored_value(const Config& config, const nlohmann::json& value, const OptionDef& option);

// Reads the mod's file, accepting only a document whose "mod_id" is this
// mod id and whose "storage" is an object. False when one was refused: the
// mod then keeps its defaults and the file stays until the next write.
bool parse_mod_config_storage(const std::string& mod_id, Config& config);

}  // namespace vrt::config
