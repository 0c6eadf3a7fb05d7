/*
 * Builds a ToolConfig from a TOML file, checking its shape before its values. Unknown keys are
 * refused at the root and in both tables before a value is read, then the paths are resolved and
 * the count is checked. The first fault throws, so the caller does not receive a partly filled
 * configuration.
 */
#include "tools/vrc/tool_config.h"

#include <fmt/format.h>

#include "tools/vrc/tool_error.h"
#include "tools/vrc/toml_reader.h"

namespace vrc_tool {

ToolConfig read_tool_config(const std::filesystem::path& path) {
    const toml::table root = parse_toml_file(path);
    const std::string file = path.string();
    refuse_unknown_keys(root, {"input", "output"}, file);
    const toml::table& input = required_table(root, "input", file);
    const toml::table& output = required_table(root, "output", file);
    const std::string input_where = file + ": [input]";
    const std::string output_where = file + ": [output]";
    refuse_unknown_keys(input, {"rom", "symbols"}, input_where);
    refuse_unknown_keys(output, {"folder", "functions_per_file"}, output_where);

    const std::filesystem::path folder = path.parent_path();
    auto resolve = [&](const std::string& text, std::string_view key, const std::string& where) {
        if (text.empty()) throw ToolError(fmt::format("{}: \"{}\" must not be empty", where, key));
        // With the configuration at cfg/a.toml, "out" becomes cfg/out, while an absolute path
        // replaces the folder. An empty text would yield the folder itself, hence the test above.
        return folder / std::filesystem::path(text);
    };
    ToolConfig config;
    config.rom = resolve(required_string(input, "rom", input_where), "rom", input_where);
    config.symbols = resolve(required_string(input, "symbols", input_where), "symbols", input_where);
    config.output = resolve(required_string(output, "folder", output_where), "folder", output_where);
    config.functions_per_file = optional_u32(output, "functions_per_file", 64, output_where);
    // optional_u32 accepts 0, so the lower bound is enforced here.
    if (config.functions_per_file == 0) {
        throw ToolError(fmt::format("{}: \"functions_per_file\" must be at least 1", output_where));
    }
    return config;
}

}  // namespace vrc_tool
