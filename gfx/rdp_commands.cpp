// The rasterizer commands of a display list (0xE6 to 0xFF): syncs, scissor,
// other modes, tiles and loads, colours, combine and the two images.
#include "gfx/display_list_interpreter.h"

namespace vorn::gfx {

namespace {

// Splits a command word into four channels of 0 to 255, red in the top byte and alpha in the
// lowest: 0x11223344 gives 0x11, 0x22, 0x33, 0x44.
Rgba colour_of(uint32_t w1) {
    return {static_cast<int32_t>(w1 >> 24), static_cast<int32_t>((w1 >> 16) & 0xFF),
            static_cast<int32_t>((w1 >> 8) & 0xFF), static_cast<int32_t>(w1 & 0xFF)};
}

}  // namespace

void DisplayListInterpreter::execute_rdp(uint32_t w0, uint32_t w1) {
    switch (w0 >> 24) {
    case 0xE6:
    case 0xE7:
    case 0xE8:
    case 0xE9:
        return;
    case 0xED:
        // The four 12-bit fields are stored raw, without scaling: a w0 of 0xED00A014 gives 10 and
        // 20 as the first two.
        state_.scissor = {static_cast<int32_t>((w0 >> 12) & 0xFFF), static_cast<int32_t>(w0 & 0xFFF),
                    static_cast<int32_t>((w1 >> 12) & 0xFFF), static_cast<int32_t>(w1 & 0xFFF)};
        scissor_field_ = (w1 >> 24) & 3;
        return;
    case 0xEF:
        // The mask drops the opcode byte, which shares this word with the mode bits.
        state_.othermode_h = w0 & 0xFFFFFF;
        state_.othermode_l = w1;
        return;
    case 0xF0:
        load_palette(w0, w1);
        return;
    case 0xF2: {
        // The mask keeps the index within 0 to 7. Only the tile's four limits change here; its
        // other fields keep what they held.
        TileDescriptor& tile = tiles_[(w1 >> 24) & 7];
        tile.uls = (w0 >> 12) & 0xFFF;
        tile.ult = w0 & 0xFFF;
        tile.lrs = (w1 >> 12) & 0xFFF;
        tile.lrt = w1 & 0xFFF;
        return;
    }
    case 0xF4:
        load_tile(w0, w1);
        return;
    case 0xF5:
        set_tile(w0, w1);
        return;
    case 0xF8:
        state_.fog = colour_of(w1);
        return;
    case 0xF9:
        state_.blend = colour_of(w1);
        return;
    case 0xFA:
        state_.prim = colour_of(w1);
        return;
    case 0xFB:
        state_.env = colour_of(w1);
        return;
    case 0xFC:
        // The first word fills the upper half with its opcode byte still in place, so readers must
        // pick out their own bits.
        state_.combine = uint64_t{w0} << 32 | w1;
        return;
    case 0xFD:
        // The width is encoded less one, so a field of 319 means 320 pixels and zero cannot occur.
        texture_image_ = {resolve(w1), (w0 & 0x3FF) + 1, (w0 >> 21) & 7, (w0 >> 19) & 3};
        return;
    case 0xFF:
        state_.target = {resolve(w1), (w0 & 0x3FF) + 1, (w0 >> 21) & 7, (w0 >> 19) & 3};
        return;
    default:
        fail("Unsupported RDP operation", w0, w1);
    }
}

}  // namespace vorn::gfx
