#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace vorn::setup {

// The validated manifest "generated.json" of the shipped recipe: it binds the
// recipe to one ROM and pins the digests of the recipe files and of every file
// the recompiler must generate from that ROM.
struct RecipeManifest {
    std::string rom_sha1;
    std::string symbols_sha256;
    std::string config_sha256;
    std::map<std::string, std::string> files;  // generated file name -> SHA-256; never empty
};

// Parses and validates the manifest text; throws SetupError.
RecipeManifest parse_manifest(std::string_view text, std::string_view expected_rom_sha1);

// Reads the recipe folder's manifest and checks the two recipe files against
// it; throws SetupError.
RecipeManifest verify_recipe(const std::filesystem::path& recipe_dir, std::string_view expected_rom_sha1);

// True for exactly 64 characters of "0123456789abcdef".
bool is_sha256_text(std::string_view text);

}  // namespace vorn::setup
