// One run of the Vrc program: configuration in, generated sources out.
#pragma once

#include <cstddef>
#include <filesystem>

namespace vrc_tool {

struct RunSummary {
    size_t functions = 0;
    size_t files = 0;
};

// Reads the configuration, the ROM and the symbol list it names, recompiles
// every function and writes the output folder. ToolError on any fault.
RunSummary run_vrc(const std::filesystem::path& config_path);

}  // namespace vrc_tool
