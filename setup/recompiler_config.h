#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::setup {

// File name (bare, UTF-8) -> SHA-256 text, ordered by name.
using FileTable = std::map<std::string, std::string>;

// The text as one TOML basic string, quotes included.
std::string toml_quote(const std::string& text);

// Replaces the one quoted occurrence of `placeholder` ("@ROM@" is looked for
// as "\"@ROM@\"") by the TOML-quoted value; throws SetupError unless the quoted
// placeholder occurs exactly once.
void replace_placeholder(std::string& text, std::string_view placeholder, const std::string& value);

// The recipe's configuration template with the ROM path and the output folder filled in.
std::string fill_config_template(std::string_view config_template, const std::filesystem::path& rom,
                                 const std::filesystem::path& output_dir);

// True for a generated C source name: "funcs_" ... ".c".
bool is_generated_source_name(std::string_view name);

// Rejects a recompiler log with a diagnostic line and an output folder that
// lacks a required file, a C source, the entry point or the section table;
// throws SetupError (or a filesystem error for a folder that cannot be listed).
void validate_recompiler_output(const std::filesystem::path& output_dir, std::string_view log);

// SHA-256 of every regular file directly in the folder, keyed by its bare name.
FileTable hash_tree(const std::filesystem::path& dir);

// "missing " names, then "unexpected " names, then "hash differs: " names,
// each group in ascending order; empty when the tables are equal.
std::vector<std::string> compare_trees(const FileTable& expected, const FileTable& actual);

}  // namespace vorn::setup
