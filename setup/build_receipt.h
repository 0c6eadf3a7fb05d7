#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "setup/platform.h"
#include "setup/setup_types.h"

namespace vorn::setup {

// A JSON description of every input that shapes the game module for `target`:
// the expected ROM, the module ABI, the recipe manifest, the recompiler, the
// module sources and the compile and link flags of the target. Throws
// SetupError (or std::out_of_range "stoi" for an ABI beyond 32 bits).
nlohmann::json build_fingerprint(const Options& options, const Platform& target);

// True only when the module and the receipt exist and the receipt records
// exactly this fingerprint and this module file. Never throws.
bool receipt_matches(const std::filesystem::path& module, const std::filesystem::path& receipt,
                     const nlohmann::json& fingerprint);

// True when the module installed for the options' target is current. Never throws.
bool is_module_current(const Options& options);

// The receipt's file text: 2-space indentation, UTF-8 unescaped, one final line feed.
std::string receipt_text(const nlohmann::json& receipt);

}  // namespace vorn::setup
