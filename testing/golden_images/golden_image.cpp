/*
 * Checks an image against a stored PNG and reports the outcome as text, empty when they match. A
 * mismatch leaves the actual image in the artifacts folder, with a difference picture if the sizes
 * agree. In update mode the golden file is overwritten instead and nothing is compared. Pixels are
 * handled as four RGBA bytes throughout.
 */
#include "testing/golden_images/golden_image.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "stb_image.h"
#include "stb_image_write.h"

namespace vorn::testing::golden {

namespace {

// Only the exact value "1" turns updating on; "true" or an empty value still compares.
bool updating() {
    const char* value = std::getenv("VORN_UPDATE_GOLDENS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Both images must have the same size, since one offset indexes both. Equal pixels are dimmed to a
// quarter (200 becomes 50) and differing ones turn solid red. Alpha is forced to 255 so that the
// result stays visible even where the images are transparent.
Image difference(const Image& actual, const Image& golden) {
    Image diff{actual.width, actual.height, std::vector<uint8_t>(actual.rgba.size())};
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
        const bool same = std::memcmp(&actual.rgba[i], &golden.rgba[i], 4) == 0;
        diff.rgba[i] = same ? actual.rgba[i] / 4 : 255;
        diff.rgba[i + 1] = same ? actual.rgba[i + 1] / 4 : 0;
        diff.rgba[i + 2] = same ? actual.rgba[i + 2] / 4 : 0;
        diff.rgba[i + 3] = 255;
    }
    return diff;
}

}  // namespace

// Missing parent folders are created first, and a failed write throws, so a lost artifact does not
// go unnoticed.
void write_png(const std::filesystem::path& path, const Image& image) {
    std::filesystem::create_directories(path.parent_path());
    const int stride = static_cast<int>(image.width * 4);
    if (stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                       image.rgba.data(), stride) == 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The final 4 makes the decoder expand any file to RGBA, whatever its own channel count. A missing
// file and an undecodable one both give nullopt.
std::optional<Image> read_png(const std::filesystem::path& path) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return std::nullopt;
    }
    Image image{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(width) * height * 4)};
    stbi_image_free(pixels);
    return image;
}

std::string compare_with_golden(const std::filesystem::path& golden, const Image& actual,
                                const std::filesystem::path& artifacts) {
    if (updating()) {
        write_png(golden, actual);
        return "";
    }
    const std::optional<Image> expected = read_png(golden);
    const std::string stem = golden.stem().string();
    const std::filesystem::path actual_path = artifacts / (stem + ".actual.png");
    if (!expected) {
        write_png(actual_path, actual);
        return "no golden image " + golden.string() + " (actual: " + actual_path.string() +
               "; VORN_UPDATE_GOLDENS=1 writes it)";
    }
    // Sizes are compared before bytes because a 2 x 8 and a 4 x 4 image hold equally many bytes,
    // and difference() relies on equal sizes.
    if (expected->width != actual.width || expected->height != actual.height) {
        write_png(actual_path, actual);
        return golden.string() + " is " + std::to_string(expected->width) + " x " + std::to_string(expected->height) +
               ", the actual image " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
               " (actual: " + actual_path.string() + ")";
    }
    // A match returns before anything is written, so artifacts of an earlier failure stay in
    // place.
    if (expected->rgba == actual.rgba) {
        return "";
    }
    // Counts pixels, not bytes: a pixel differing in several channels adds one. There is no
    // tolerance, and alpha counts too.
    size_t differing = 0;
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
        differing += std::memcmp(&actual.rgba[i], &expected->rgba[i], 4) != 0;
    }
    const std::filesystem::path diff_path = artifacts / (stem + ".diff.png");
    write_png(actual_path, actual);
    write_png(diff_path, difference(actual, *expected));
    return std::to_string(differing) + " pixels differ from " + golden.string() + " (actual: " +
           actual_path.string() + ", difference: " + diff_path.string() + ")";
}

}  // namespace vorn::testing::golden
