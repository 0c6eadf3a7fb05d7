#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::setup {

// Whole-file input and output; failures are SetupError "Cannot read <path>" /
// "Cannot write <path>".
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Reads the whole source before the destination is opened, so copying a file
// onto itself keeps its content.
void copy_file(const std::filesystem::path& source, const std::filesystem::path& destination);
// SHA-256 of the file's bytes as 64 lowercase hexadecimal characters.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace vorn::setup
