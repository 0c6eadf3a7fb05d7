// The background commands: a 40-byte background object names an image in
// memory, which is decoded into an owned texture and drawn as one rectangle,
// scaled (one-cycle form) or texel for pixel (copy form).
#include <algorithm>
#include <stdexcept>

#include "gfx/display_list_interpreter.h"
#include "gfx/image_bytes.h"
#include "gfx/texels.h"

namespace vorn::gfx {

namespace {

constexpr uint32_t background_bytes = 40;
constexpr uint32_t expected_load_method = 0xFFF4;
constexpr uint32_t max_background_extent = 1024;
constexpr uint32_t palette_enable = 1u << 15;

// The background object, big-endian.
struct BackgroundObject {
    // Frame positions and image sizes carry two fraction bits, so 1280 is 320 pixels. In the
    // scales, 1024 is one texel per pixel.
    uint32_t image_x, image_w;
    int32_t frame_x;
    uint32_t frame_w, image_y, image_h;
    int32_t frame_y;
    uint32_t frame_h, image_address, load_method, format, size, palette, flip, scale_w, scale_h;
    int32_t image_y_orig;
};

// The caller must have checked the range first: reads reach byte 35. The frame origin goes through
// int16_t to regain its sign, so 0xFFFC becomes -4, one pixel before zero.
BackgroundObject read_object(const uint8_t* bytes) {
    const auto u16 = [&](int offset) { return uint32_t{load_be16(bytes + offset)}; };
    BackgroundObject o;
    o.image_x = u16(0);
    o.image_w = u16(2);
    o.frame_x = static_cast<int16_t>(u16(4));
    o.frame_w = u16(6);
    o.image_y = u16(8);
    o.image_h = u16(10);
    o.frame_y = static_cast<int16_t>(u16(12));
    o.frame_h = u16(14);
    o.image_address = load_be32(bytes + 16);
    o.load_method = u16(20);
    o.format = bytes[22];
    o.size = bytes[23];
    o.palette = u16(24);
    o.flip = u16(26);
    o.scale_w = u16(28);
    o.scale_h = u16(30);
    o.image_y_orig = static_cast<int32_t>(load_be32(bytes + 32));
    return o;
}

// Both values come straight from memory, so this check also bounds the size code before
// draw_background uses it as a shift count.
bool supported_format(uint32_t format, uint32_t size) {
    switch (format) {
    case format_rgba:
        return size == size_16 || size == size_32;
    case format_ci:
    case format_i:
        return size == size_4 || size == size_8;
    case format_ia:
        return size <= size_16;
    default:
        return false;
    }
}

// The raw value of texel n of an image of the given size.
uint32_t raw_texel(const uint8_t* image, uint64_t n, uint32_t size) {
    // Rows follow each other without padding, and the high nibble comes first: byte 0xA7 holds 10
    // for even n and 7 for odd n. A 4-bit image 5 texels wide starts row 1 at n = 5, the low
    // nibble of byte 2.
    switch (size) {
    case size_4:
        return (n & 1) ? image[n / 2] & 15u : image[n / 2] >> 4u;
    case size_8:
        return image[n];
    case size_16:
        return load_be16(image + 2 * n);
    default:
        return load_be32(image + 4 * n);
    }
}

// The shown extent of the one-cycle form along one axis: the scaled image
// size less one pixel, in whole pixels, clamped at zero (a scale above the
// image size times 1024 shows nothing).
int32_t scaled_extent(uint32_t frame, uint32_t image, uint32_t scale) {
    // The scale must not be zero. An image of 1280 at scale 2048 gives 640, less one is 639, and
    // clearing the fraction bits leaves 636, or 159 pixels. A quotient of 0 becomes -4, which the
    // clamp raises to 0.
    const int64_t shown = (static_cast<int64_t>(image) * 1024 / scale - 1) & ~int64_t{3};
    return static_cast<int32_t>(std::min<int64_t>(frame, std::max<int64_t>(shown, 0)));
}

}  // namespace

void DisplayListInterpreter::draw_background(uint32_t address, bool copy) {
    // The address is used as an offset into rdram as it stands, so it must already be resolved,
    // unlike the image address inside the object.
    require_range(address, background_bytes);
    const BackgroundObject object = read_object(list_.rdram.data() + address);
    if (!supported_format(object.format, object.size)) {
        fail("Unsupported S2DEX background format/size");
    }
    const uint32_t width = object.image_w >> 2;
    const uint32_t height = object.image_h >> 2;
    if (width < 1 || width > max_background_extent || height < 1 || height > max_background_extent) {
        fail("Invalid S2DEX background dimensions");
    }
    if (object.load_method != expected_load_method) {
        fail("Unobserved background load method");
    }
    if (object.flip != 0) {
        fail("Unobserved background flip flags");
    }
    // The copy form ignores this field, so only the scaled form refuses it.
    if (!copy && object.image_y_orig != 0) {
        fail("Unobserved background imageYorig phase");
    }
    const uint32_t source = resolve(object.image_address);
    // 4 << size is the bits per texel, and the total rounds up to whole bytes: 5 by 3 texels of 4
    // bits are 60 bits, so 8 bytes.
    const uint64_t bytes = ((uint64_t{4} << object.size) * width * height + 7) / 8;
    require_range(source, bytes);
    check_dependency(source, source + bytes);

    DrawTexture texture;
    texture.owned = true;
    texture.width = width;
    texture.height = height;
    texture.tile.format = object.format;
    texture.tile.size = object.size;
    texture.tile.palette = object.palette;
    texture.payload.resize(uint64_t{width} * height);
    const bool indexed = object.format == format_ci;
    if (indexed && (state_.othermode_h & palette_enable) == 0) {
        throw std::runtime_error("Invalid CI background TLUT");
    }
    // The upper of these two bits is the enable bit tested above, so an indexed image gets 2 or 3.
    const uint32_t tlut_mode = (state_.othermode_h >> 14) & 3;
    const uint8_t* pixels = list_.rdram.data() + source;
    for (uint32_t y = 0; y < height; ++y) {
        serve();
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t n = uint64_t{y} * width + x;
            const uint32_t raw = raw_texel(pixels, n, object.size);
            if (!indexed) {
                texture.payload[n] = decode_texel(object.format, object.size, raw);
                continue;
            }
            // A 4-bit texel picks from a bank of 16: palette 3 and raw 5 give entry 53. A palette
            // of 16 or more runs past entry 255 and is refused. Colours are looked up now, so
            // later changes to tmem_ do not reach this texture.
            const uint32_t index = object.size == size_8 ? raw : raw + 16 * object.palette;
            if (index > 255) {
                throw std::runtime_error("TLUT index exceeds 256");
            }
            texture.payload[n] = palette_entry(tmem_.data(), index, tlut_mode);
        }
    }
    const uint32_t texture_index = intern_texture(std::move(texture));

    const int32_t frame_w = static_cast<int32_t>(object.frame_w);
    const int32_t frame_h = static_cast<int32_t>(object.frame_h);
    // Both edges must be whole pixels: a frame_x of 6 would be 1.5 pixels.
    if ((object.frame_x & 3) != 0 || (object.frame_y & 3) != 0 || ((object.frame_x + frame_w) & 3) != 0 ||
        ((object.frame_y + frame_h) & 3) != 0) {
        fail("Unobserved fractional S2DEX frame edges");
    }
    DrawRect rect = rect_with_state();
    rect.texture = texture_index;
    rect.ulx = object.frame_x;
    rect.uly = object.frame_y;
    rect.s = static_cast<int32_t>(object.image_x);
    rect.t = static_cast<int32_t>(object.image_y);
    if (copy) {
        rect.lrx = object.frame_x + frame_w;
        rect.lry = object.frame_y + frame_h;
        rect.dsdx = 1024;
        rect.dtdy = 1024;
        // Only this rectangle's mode word gets 2 in bits 20 and 21; state_ keeps its own value.
        rect.othermode_h = (state_.othermode_h & ~(3u << 20)) | (2u << 20);
    } else {
        // scaled_extent divides by these, so zero has to be stopped first.
        if (object.scale_w == 0 || object.scale_h == 0) {
            fail("Zero background scale");
        }
        rect.lrx = object.frame_x + scaled_extent(object.frame_w, object.image_w, object.scale_w);
        rect.lry = object.frame_y + scaled_extent(object.frame_h, object.image_h, object.scale_h);
        rect.dsdx = static_cast<int32_t>(object.scale_w);
        rect.dtdy = static_cast<int32_t>(object.scale_h);
    }
    record_rect(rect);
}

}  // namespace vorn::gfx
