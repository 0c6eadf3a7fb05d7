/*
 * Runs the recompilation as one sequence in which the configuration names the inputs, the symbol
 * list and ROM form the context, and the context yields the files. Exceptions pass through to the
 * caller. Writing comes last, so a failure in an earlier step leaves write_module uncalled.
 */
#include "tools/vrc/vrc_run.h"

#include <fmt/format.h>

#include <vector>

#include "Vrc/src/decoder.h"
#include "tools/vrc/module_writer.h"
#include "tools/vrc/symbol_list.h"
#include "tools/vrc/toml_reader.h"
#include "tools/vrc/tool_config.h"
#include "tools/vrc/tool_error.h"

namespace vrc_tool {
namespace {

std::vector<uint8_t> read_rom(const std::filesystem::path& path) {
    const std::string bytes = read_input(path);
    // Each char converts to its unsigned value, so byte 0xFF becomes 255 even where char is
    // signed.
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

RunSummary run_vrc(const std::filesystem::path& config_path) {
    // The operation tables know the plain instruction forms only.
    Vrc::disable_pseudo_instructions();
    const ToolConfig config = read_tool_config(config_path);
    const std::vector<ListedSection> sections = read_symbol_list(config.symbols);
    const Vrc::SymbolContext context = build_context(sections, read_rom(config.rom), config.symbols.string());
    const auto files = generate_module(context, config.functions_per_file);
    write_module(config.output, files);
    return RunSummary{context.functions.size(), files.size()};
}

}  // namespace vrc_tool
