// Golden pictures for rendering tests: RGBA images compared exactly with
// PNG files kept in the source tree. With VORN_UPDATE_GOLDENS=1 a comparison
// writes the golden file instead (to be reviewed and committed); on a
// mismatch it writes the actual image and a difference image (differing
// pixels red, the others dimmed) and names both in its message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorn::testing::golden {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width x height x 4 bytes
};

void write_png(const std::filesystem::path& path, const Image& image);
std::optional<Image> read_png(const std::filesystem::path& path);

// Empty when `actual` equals the golden image; otherwise what differs and
// where the actual and difference images were written (in `artifacts`).
std::string compare_with_golden(const std::filesystem::path& golden, const Image& actual,
                                const std::filesystem::path& artifacts);

}  // namespace vorn::testing::golden
