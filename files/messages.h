// The texts of files::Error, shared by the readers and the writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::files {

// "<path> <what>", for example "/x/mods.json is a named pipe".
std::string describe(const std::filesystem::path& path, const std::string& what);
// "cannot <verb> <path>: <the error in words>".
std::string describe_failure(const char* verb, const std::filesystem::path& path, int error_number);
// A byte count as people write it: "64 MiB", "512 KiB", "1000 bytes".
std::string size_in_words(std::uint64_t bytes);

}  // namespace vorn::files
