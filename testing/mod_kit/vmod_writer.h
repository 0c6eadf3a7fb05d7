// Writers of mod fixtures: ".vmod" archives made with libzip, hand-made
// archives with deliberate faults (a wrong CRC, a size that lies), mod
// folders, and "mod.json" texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vorn::testing::mod_kit {

struct ModFile {
    std::string name;  // path inside the mod, '/' separated
    std::string data;
};

// A zip archive of the files, compressed by libzip.
std::vector<uint8_t> zip_bytes(const std::vector<ModFile>& files);
void write_zip(const std::filesystem::path& path, const std::vector<ModFile>& files);

// One stored (uncompressed) entry of a hand-made archive. The CRC and the
// uncompressed size written in both headers can be set to lie.
struct RawZipEntry {
    std::string name;
    std::string data;
    std::optional<uint32_t> crc;
    std::optional<uint32_t> declared_size;
};
std::vector<uint8_t> raw_zip_bytes(const std::vector<RawZipEntry>& entries);

// The files below a new folder.
void write_mod_folder(const std::filesystem::path& folder, const std::vector<ModFile>& files);

// A valid "mod.json" for the id and game id (version 1.0.0, one author,
// minimum version 0.0.0), with the members of `extra` added or replaced.
std::string mod_json(const std::string& id, const std::string& game_id,
                     const nlohmann::json& extra = nlohmann::json::object());

// The members a typical mod adds to its manifest: a description and a
// settings schema with a number and a choice.
nlohmann::json typical_manifest_extras();

}  // namespace vorn::testing::mod_kit
