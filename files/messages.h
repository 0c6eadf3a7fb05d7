// The wording of sizes and kinds of file in files::Error texts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vorn::files {

// A byte count as people write it: "64 MiB", "512 KiB", "1000 bytes".
std::string size_in_words(std::uint64_t bytes);

// What a file that is not a regular one is, in words: "is a named pipe".
const char* kind_in_words(mode_t mode);

}  // namespace vorn::files
