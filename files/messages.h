// The wording of sizes in files::Error texts.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::files {

// A byte count as people write it: "64 MiB", "512 KiB", "1000 bytes".
std::string size_in_words(std::uint64_t bytes);

}  // namespace vorn::files
