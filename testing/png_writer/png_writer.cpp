/*
 * Compiles a private copy of stb_image_write and puts a size check in front of its PNG writer.
 */
#include "testing/png_writer/png_writer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace vorn::testing {

bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    // The product is formed in size_t so large dimensions do not overflow int; spare bytes at the
    // end are accepted.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return false;
    }
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace vorn::testing
