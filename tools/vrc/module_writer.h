// Recompiles every function of a context through the C generator and lays
// the module's generated sources out as files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "Vrc/src/symbol_context.h"

namespace vrc_tool {

// File name to content: "funcs.h", "vrt_overlays.inl", "lookup.cpp" and
// "funcs_0.c", "funcs_1.c", ... with functions_per_file functions each. The
// text depends only on the context, so equal input gives equal files.
// ToolError when a function cannot be recompiled.
std::map<std::string, std::string> generate_module(const Vrc::SymbolContext& context, uint32_t functions_per_file);

// Creates the folder and writes the files into it. ToolError on failure.
void write_module(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

}  // namespace vrc_tool
