// Writes RGBA pixels (bytes R, G, B, A, rows without padding) as a PNG file,
// for test fixtures and for the pictures a failed image comparison leaves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::testing {

// False when the file cannot be written.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace vorn::testing
