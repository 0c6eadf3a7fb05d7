/*
 * Builds two valid scenes, each a display list with its textures and objects in a memory image,
 * and damages them at random for fuzzing. Each scene is built and then sealed, which copies the
 * original bytes, notes the command addresses and checks that the undamaged list is accepted. A
 * caller picks a scene and mutates its image in place, getting back a text of the changes. Damage
 * adds up until the copied bytes are restored.
 */
#include "gfx/tests/support/fuzz_scenes.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace vorn::gfx::test {

namespace {

using namespace vorn::testing::display_lists;

// The main list has to stay within 0x800 bytes, 256 commands of 8 bytes, or the second list would
// overwrite it.
constexpr uint32_t sub_list_address = list_address + 0x800;
constexpr uint32_t region_bytes = 0x1000;

const std::array<uint8_t, 36> opcodes{0x00, 0x01, 0x05, 0x09, 0x0A, 0xDB, 0xDE, 0xDF, 0xE1, 0xE2, 0xE3, 0xE4,
                                      0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2,
                                      0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
// The last four have zero low 12 bits, so they leave a 12-bit field as it was while still changing
// a whole word.
const std::array<int32_t, 16> deltas{1, -1, 2, -2, 4, -4, 8, -8, 0x10, -0x10, 0x100, -0x100, 0x1000, -0x1000,
                                     0x100000, -0x7F0000};

// The seed is fixed, so both scenes start from the same bytes. The 16 palette entries must come
// second, because they replace noise at 0x800; their alpha bit alternates with the index.
void fill_textures(MemoryImage& image) {
    std::mt19937 random(77);
    for (uint32_t i = 0; i < region_bytes; ++i) {
        image.put_u8(texture_address + i, static_cast<uint8_t>(random()));
    }
    for (uint32_t i = 0; i < 16; ++i) {
        image.put_u16(texture_address + 0x800 + 2 * i, rgba16(static_cast<int>(i * 16), 128, 255 - static_cast<int>(i * 16), i & 1));
    }
}

void build_copy_mode(Scene& s) {
    fill_textures(s.image);
    write_palette_object(s.image, object_address, {.image = segmented(1, 0x800)});
    write_background_object(s.image, object_address + 0x40,
                            {.image_w = 16, .image_h = 8, .frame_x = 100, .frame_y = 60, .frame_w = 16,
                             .frame_h = 8, .image = segmented(1, 0x200), .format = 2, .size = 0, .palette = 0});
    DisplayListWriter& dl = s.dl;
    dl.segment(1, texture_address).segment(2, object_address);
    dl.color_image(direct(framebuffer_address), 320).scissor(0, 0, 320, 240);
    dl.other_modes(cycle_one | dither_bayer, 0).combine(combine_primitive).primitive({10, 20, 30, 255});
    dl.texture_rectangle({.x1 = 100, .y1 = 50}).combine(combine_texel);
    dl.other_modes(cycle_copy | othermode_tlut_rgba16, 1);
    dl.texture_image(0, 2, 1, segmented(1, 0x800)).set_tile({.tile = 7, .tmem = 256}).load_palette(7, 0, 16);
    dl.texture_image(2, 0, 16, segmented(1, 0)).set_tile({.tile = 7, .format = 2, .size = 0, .line = 1});
    dl.load_tile(7, 0, 0, 15, 15);
    dl.set_tile({.tile = 0, .format = 2, .size = 0, .line = 1, .cms = 1, .masks = 4, .cmt = 2});
    // Tile 0 and copy mode must be set before this call, since the called list draws with them and
    // sets nothing itself. Its commands can be written further down, as nothing is interpreted
    // before seal.
    dl.tile_size(0, 0, 0, 15, 15).call(direct(sub_list_address));
    dl.texture_rectangle({.x0 = 10, .y0 = 10, .x1 = 25.75, .y1 = 25.75, .dsdx = 4});
    dl.texture_rectangle({.x0 = 30, .y0 = 10, .x1 = 45.75, .y1 = 25.75, .s = 2, .dsdx = 4, .flip = true});
    dl.palette_object(segmented(2, 0)).background_copy(segmented(2, 0x40));
    // This texture loads over the start of the 4-bit one in TMEM, so whatever draws from tile 0
    // has to come earlier. Eight 16-bit texels are 128 bits, hence a line of 2.
    dl.other_modes(cycle_copy, 0).texture_image(0, 2, 8, segmented(1, 0x400));
    dl.set_tile({.tile = 7, .size = 2, .line = 2}).load_tile(7, 0, 0, 7, 7);
    dl.set_tile({.tile = 1, .size = 2, .line = 2}).tile_size(1, 0, 0, 7, 7);
    dl.texture_rectangle({.tile = 1, .x0 = 60, .y0 = 40, .x1 = 67.75, .y1 = 47.75, .dsdx = 4}).end();
    DisplayListWriter sub(s.image, sub_list_address);
    sub.texture_rectangle({.x0 = 200, .y0 = 100, .x1 = 215.75, .y1 = 115.75, .dsdx = 4}).end();
}

void build_one_cycle(Scene& s) {
    fill_textures(s.image);
    write_background_object(s.image, object_address,
                            {.image_x = 1, .image_w = 16, .image_h = 16, .frame_x = -8, .frame_w = 200,
                             .frame_h = 100, .image = direct(texture_address + 0x400), .format = 0, .size = 2,
                             .scale_w = 0.5, .scale_h = 0.75});
    DisplayListWriter& dl = s.dl;
    dl.color_image(direct(framebuffer_address), 320);
    dl.other_modes(cycle_one | texture_filter | 0x40, 0xC8104000 | (1 << 12));
    dl.combine(0xFC127E24FFFFF9FCull).environment({200, 100, 50, 255}).primitive({10, 20, 30, 40});
    dl.blend({0, 0, 0, 100}).fog({255, 0, 255, 128});
    // 32 texels of 16 bits make a line of 8 words, and 16 rows take 0x400 bytes, ending where the
    // background image starts.
    dl.texture_image(0, 2, 32, direct(texture_address)).set_tile({.tile = 7, .size = 2, .line = 8});
    dl.load_tile(7, 0, 0, 31, 15);
    dl.set_tile({.tile = 0, .size = 2, .line = 8, .cms = 2, .masks = 5, .shifts = 1, .cmt = 1, .maskt = 4});
    dl.tile_size(0, 0.5, 0, 31, 15);
    // t goes from 1.5 to 46.5 (36 rows of 1.25) over a texture of 16 rows, and s starts at -3, so
    // coordinates leave the tile on both axes.
    dl.texture_rectangle({.x0 = 4, .y0 = 4, .x1 = 68, .y1 = 40, .s = -3, .t = 1.5, .dsdx = 0.75, .dtdy = 1.25});
    dl.combine(combine_primitive).texture_rectangle({.x0 = 100, .y0 = 100, .x1 = 140, .y1 = 108});
    dl.other_mode_h(10, 2, 0).other_mode_l(0, 2, 0);
    dl.texture_image(3, 1, 16, direct(texture_address + 0x800)).set_tile({.tile = 6, .format = 3, .size = 1, .line = 2});
    dl.load_tile(6, 0, 0, 15, 3).set_tile({.tile = 2, .format = 3, .size = 1, .line = 2}).tile_size(2, 0, 0, 15, 3);
    dl.combine(0xFC127E24FFFFF9FCull).texture_rectangle({.tile = 2, .x0 = 200, .y0 = 8, .x1 = 232, .y1 = 16, .flip = true});
    dl.background(direct(object_address)).end();
}

}  // namespace

// Call once, after both lists are written; a second call would add the regions and commands again.
// mutate writes only inside these four blocks, which lets restore undo it, so a new kind of change
// must keep to them or extend them.
void FuzzScene::seal() {
    for (uint32_t address : {list_address, sub_list_address, object_address, texture_address}) {
        regions_.push_back({address, std::vector<uint8_t>(scene.image.data() + address,
                                                          scene.image.data() + address + 0x800)});
    }
    // Steps by 8 bytes, so the parts of a longer command become separate targets. Of the second
    // list, just the first 8 bytes are added.
    for (uint32_t address = list_address; address < scene.dl.address(); address += 8) {
        commands_.push_back(address);
    }
    commands_.push_back(sub_list_address);
    scene.interpret();  // throws if the unmutated list is refused
}

void FuzzScene::restore() {
    for (const Region& region : regions_) {
        std::memcpy(scene.image.data() + region.address, region.bytes.data(), region.bytes.size());
    }
}

// Needs a sealed scene: with no commands noted, the remainder would divide by zero.
uint32_t FuzzScene::random_command(std::mt19937_64& random) const { return commands_[random() % commands_.size()]; }

// Applies one to four changes, each on top of the earlier ones. Command and delta are drawn even
// for kinds that ignore them, so moving those draws changes what a given generator state produces.
std::string FuzzScene::mutate(std::mt19937_64& random) {
    MemoryImage& image = scene.image;
    std::string described;
    char text[96];
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        const uint32_t command = random_command(random);
        const int32_t delta = deltas[random() % deltas.size()];
        switch (random() % 7) {
        case 0: {
            const Region& region = regions_[random() % regions_.size()];
            const uint32_t address = region.address + static_cast<uint32_t>(random() % region.bytes.size());
            const int bit = static_cast<int>(random() % 8);
            image.put_u8(address, static_cast<uint8_t>(image.data()[address] ^ (1 << bit)));
            std::snprintf(text, sizeof text, "flip %x bit %d; ", address, bit);
            break;
        }
        // The other seven bytes stay, so the new opcode reads the operands of the old command.
        case 1: {
            const uint8_t opcode = opcodes[random() % opcodes.size()];
            image.put_u8(command, opcode);
            std::snprintf(text, sizeof text, "opcode %x at %x; ", opcode, command);
            break;
        }
        case 2:
            image.put_u32(command + 4, image.u32(command + 4) + static_cast<uint32_t>(delta));
            std::snprintf(text, sizeof text, "w1 %+d at %x; ", delta, command);
            break;
        // Steps one of two 12-bit fields in either word without carrying into its neighbour: in
        // 0xF2004008 the field at bit 12 holds 4, and a delta of -8 gives 0xFFC, so the word
        // becomes 0xF2FFC008.
        case 3: {
            const uint32_t field = (random() % 2) * 12;
            const uint32_t at = command + (random() % 2) * 4;
            const uint32_t word = image.u32(at);
            const uint32_t value = ((word >> field) + static_cast<uint32_t>(delta)) & 0xFFF;
            image.put_u32(at, (word & ~(0xFFFu << field)) | value << field);
            std::snprintf(text, sizeof text, "field %u at %x %+d; ", field, at, delta);
            break;
        }
        // The old second word plus delta becomes the operand of the segment command. Segment 3
        // gives a first word of 0xDB06000C.
        case 4: {
            const uint32_t segment = static_cast<uint32_t>(random() % 4);
            image.put_u32(command, 0xDB060000 | segment * 4);
            image.put_u32(command + 4, image.u32(command + 4) + static_cast<uint32_t>(delta));
            std::snprintf(text, sizeof text, "segment %u at %x; ", segment, command);
            break;
        }
        // 40 halves are 80 bytes: in the copy scene, the palette object's slot and the first 16
        // bytes of the background object at 0x40.
        case 5: {
            const uint32_t at = object_address + 2 * static_cast<uint32_t>(random() % 40);
            image.put_u16(at, static_cast<uint16_t>(image.u16(at) + delta));
            std::snprintf(text, sizeof text, "object half %x %+d; ", at, delta);
            break;
        }
        // The source may already be damaged, or be the target itself, which leaves the image as it
        // was.
        default: {
            const uint32_t from = random_command(random);
            image.put_u32(command, image.u32(from));
            image.put_u32(command + 4, image.u32(from + 4));
            std::snprintf(text, sizeof text, "copy %x over %x; ", from, command);
            break;
        }
        }
        described += text;
    }
    return described;
}

// Building comes before sealing because seal copies whatever the image holds at that moment.
FuzzScenes::FuzzScenes() {
    build_copy_mode(copy_mode_.scene);
    copy_mode_.seal();
    build_one_cycle(one_cycle_.scene);
    one_cycle_.seal();
}

FuzzScene& FuzzScenes::pick(std::mt19937_64& random) { return random() % 2 == 0 ? copy_mode_ : one_cycle_; }

}  // namespace vorn::gfx::test
