// The configuration file Vrc is started with (format: README.md).
#pragma once

#include <cstdint>
#include <filesystem>

namespace vrc_tool {

struct ToolConfig {
    std::filesystem::path rom;      // big-endian ROM image
    std::filesystem::path symbols;  // symbol list
    std::filesystem::path output;   // folder for the generated files
    uint32_t functions_per_file = 64;
};

// Reads the configuration; relative paths in it are taken from the
// configuration file's folder. ToolError on any fault.
ToolConfig read_tool_config(const std::filesystem::path& path);

}  // namespace vrc_tool
