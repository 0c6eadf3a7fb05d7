// Structural mutations of JSON documents for fuzz tests: a random node is
// replaced by a value of another kind, removed, or given a sibling, so the
// document stays well-formed JSON while its shape goes wrong.
#pragma once

#include <nlohmann/json.hpp>
#include <random>

namespace vorn::testing::mod_kit {

// Applies one to four random edits to the document.
void mutate_json(nlohmann::json& document, std::mt19937_64& rng);

}  // namespace vorn::testing::mod_kit
