/*
 * Reads a whole file into memory, checks its size and signature, and decodes it to RGBA with
 * stb_image. Each failed step sets an error text and returns no value, so a Surface is built only
 * from a complete decode.
 */
#include "platform/surface.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/error.h"

// A private copy of the decoder (static functions), PNG only; its unused
// functions are no concern of ours.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace vorn::platform {

namespace {

constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Lets unique_ptr free the decoder's buffer on every way out of load_png.
struct ImageFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

std::optional<Surface> load_png(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        set_error("Cannot open " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        set_error("Cannot read " + path);
        return std::nullopt;
    }
    // The decoder takes the length as an int; this bound keeps the cast below exact.
    if (bytes.size() > INT_MAX) {
        set_error(path + " is too large for a PNG image");
        return std::nullopt;
    }
    // The size is tested first so that memcmp never reads past the end of a short file.
    if (bytes.size() < sizeof png_signature || std::memcmp(bytes.data(), png_signature, sizeof png_signature) != 0) {
        set_error(path + " is not a PNG image");
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count
    // and is not used.
    const std::unique_ptr<stbi_uc, ImageFree> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4));
    if (!pixels) {
        set_error("Cannot decode the PNG image " + path + ": " + stbi_failure_reason());
        return std::nullopt;
    }
    Surface surface;
    surface.width = width;
    surface.height = height;
    // Widened before multiplying, so the product is not formed in int: 3 x 2 pixels give 24 bytes.
    surface.pixels.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return surface;
}

}  // namespace vorn::platform
