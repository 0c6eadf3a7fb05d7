// JSON files that the mod system rewrites: written through a ".temp" file
// that replaces the old version (kept as ".bak") in one step, and read with
// a fall-back to ".bak" when the file does not open or does not parse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

namespace vrt::config {

// The document printed with a 4-space indent, keys in ascending byte order,
// text beyond ASCII written as UTF-8 (invalid UTF-8 replaced, never thrown
// on), no line break at the end.
std::string json_file_text(const nlohmann::json& document);

// Writes the document's file text to path + ".temp" and publishes it as
// path. False when any step fails; path then still holds a complete file.
bool write_json_file(const std::filesystem::path& path, const nlohmann::json& document);

// The most that is read of one of these files; far beyond any real one.
inline constexpr std::uint64_t json_file_size_limit = std::uint64_t{64} << 20;

// The first JSON value of the file (anything after it is ignored), else of
// path + ".bak"; nothing when neither can be read and parsed (within the
// size limit and the shared reader's nesting limit).
std::optional<nlohmann::json> read_json_file_with_backup(const std::filesystem::path& path);

}  // namespace vrt::config
