// Reading the program's TOML files strictly: every failure names the file,
// and unknown keys are refused so a misspelt key cannot be silently ignored.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vrc_tool {

// The most the program reads of one input file (a ROM is at most 64 MiB).
inline constexpr std::uint64_t input_size_limit = std::uint64_t{64} << 20;
// The whole of a regular file of at most input_size_limit bytes; ToolError
// "Cannot read <path>", followed by the cause unless the file is missing.
std::string read_input(const std::filesystem::path& path);
// Parses the whole file; ToolError on a read or syntax failure.
toml::table parse_toml_file(const std::filesystem::path& path);

// Helpers for the keys of one table; `where` names the file and table in
// messages, for example "vorn.syms.toml: section 2".
void refuse_unknown_keys(const toml::table& table, std::initializer_list<std::string_view> known,
                         const std::string& where);
const toml::table& required_table(const toml::table& parent, std::string_view key, const std::string& where);
std::string required_string(const toml::table& table, std::string_view key, const std::string& where);
uint32_t required_u32(const toml::table& table, std::string_view key, const std::string& where);
uint32_t optional_u32(const toml::table& table, std::string_view key, uint32_t fallback, const std::string& where);

}  // namespace vrc_tool
