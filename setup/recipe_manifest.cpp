/*
 * Reads the recipe's "generated.json" and checks it before anything relies on it. verify_recipe
 * loads the text, parse_manifest turns it into fields and validates them, and only then are the
 * two recipe files hashed and compared with the digests it lists. Each refusal made here is a
 * SetupError; those about the manifest's content start with "generated.json: ".
 */
#include "files/files.h"
#include "setup/recipe_manifest.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "setup/command.h"
#include "setup/file_helpers.h"
#include "setup/setup_error.h"

namespace vorn::setup {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw SetupError("generated.json: " + what);
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// A generated file name: a bare file name of letters, digits, "_" and ".".
// "." and ".." name folders, not files, and are refused.
bool is_valid_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        if (!is_name_char(c)) {
            return false;
        }
    }
    return true;
}

// Checks shape only: at() throws on a missing key and get on a wrong type, and both become one
// kind of SetupError here. The meaning of the values is left to parse_manifest.
RecipeManifest read_fields(std::string_view text) {
    using nlohmann::json;
    RecipeManifest manifest;
    try {
        const json doc = vorn::files::parse_json(text, "generated.json");
        if (doc.at("schema").get<std::int32_t>() != 1) {
            fail("unsupported schema");
        }
        manifest.rom_sha1 = doc.at("rom_sha1").get<std::string>();
        manifest.symbols_sha256 = doc.at("symbols_sha256").get<std::string>();
        manifest.config_sha256 = doc.at("config_sha256").get<std::string>();
        for (const auto& item : doc.at("files").items()) {
            manifest.files[item.key()] = item.value().get<std::string>();
        }
    } catch (const json::exception& error) {
        fail(error.what());
    } catch (const vorn::files::Error& error) {
        fail(error.cause());
    }
    return manifest;
}

}  // namespace

// Uppercase digits are refused because digests are compared as plain text, where "AB" and "ab"
// differ.
bool is_sha256_text(std::string_view text) {
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

RecipeManifest parse_manifest(std::string_view text, std::string_view expected_rom_sha1) {
    RecipeManifest manifest = read_fields(text);
    // An exact match with the expected text also settles the format, so rom_sha1 needs no check of
    // its own.
    if (manifest.rom_sha1 != expected_rom_sha1) {
        fail("recipe is for a different ROM");
    }
    if (!is_sha256_text(manifest.symbols_sha256) || !is_sha256_text(manifest.config_sha256) ||
        manifest.files.empty()) {
        fail("malformed hashes");
    }
    for (const auto& [name, hash] : manifest.files) {
        // The allowed characters include no path separator, so a name joined to a folder stays
        // directly inside it: "funcs_0.c" passes, "../a.c" does not.
        if (!is_valid_file_name(name) || !is_sha256_text(hash)) {
            fail("bad entry " + name);
        }
    }
    return manifest;
}

RecipeManifest verify_recipe(const std::filesystem::path& recipe_dir, std::string_view expected_rom_sha1) {
    RecipeManifest manifest = parse_manifest(read_file(recipe_dir / "generated.json"), expected_rom_sha1);
    const bool matches = file_sha256(recipe_dir / "vorn.syms.toml") == manifest.symbols_sha256 &&
                         file_sha256(recipe_dir / "vorn.toml") == manifest.config_sha256;
    if (!matches) {
        throw SetupError("The recipe in " + path_to_utf8(recipe_dir) +
                         " does not match its manifest; reinstall the application");
    }
    return manifest;
}

}  // namespace vorn::setup
