// A display list under test: an 8 MiB image with the list written at a
// fixed address, and the places the tests keep their framebuffer, textures
// and objects.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "gfx/display_list_interpreter.h"
#include "gfx/render_software.h"
#include "testing/display_lists/display_list_writer.h"
#include "testing/sanitized_build.h"

namespace vorn::gfx::test {

using vorn::testing::display_lists::DisplayListWriter;
using vorn::testing::display_lists::MemoryImage;

// Sanitizer builds copy each 8 MiB image byte by byte: tests that render
// hundreds of lists take a smaller sample there.
using vorn::testing::sanitized_build;

inline constexpr uint32_t list_address = 0x100000;
inline constexpr uint32_t framebuffer_address = 0x200000;
inline constexpr uint32_t texture_address = 0x300000;
inline constexpr uint32_t object_address = 0x380000;

struct Scene {
    MemoryImage image;
    DisplayListWriter dl{image, list_address};

    DrawList interpret(const std::function<void()>& service = {}) const {
        return interpret_display_list(image.view(), list_address, service);
    }
    DrawList interpret(InterpreterSeams seams) const {
        DisplayListInterpreter interpreter(image.view(), {}, seams);
        return interpreter.run(list_address);
    }
    RenderOutput render(RasterPool* pool = nullptr, const std::function<void()>& service = {}) const {
        return render_software(interpret(), service, pool);
    }
    // The refusal's text, or "accepted".
    std::string refusal(InterpreterSeams seams = {}) const {
        try {
            interpret(seams);
            return "accepted";
        } catch (const std::runtime_error& error) {
            return error.what();
        }
    }
};

// A one-cycle primitive-colour setup on a 320-pixel target: three commands.
inline void primitive_setup(Scene& s) {
    using namespace vorn::testing::display_lists;
    s.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_one, 0).combine(combine_primitive);
}

// An 8-pixel square texture rectangle at the origin.
inline const vorn::testing::display_lists::TextureRectangle square{.x1 = 8, .y1 = 8};

// The big-endian 16-bit word at a byte offset of an image.
inline uint16_t word_at(const std::vector<uint8_t>& image, uint32_t offset) {
    return static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
}

}  // namespace vorn::gfx::test
