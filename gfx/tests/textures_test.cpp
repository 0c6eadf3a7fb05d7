// Texture memory as the loads fill it, the textures rectangles record and
// their sharing, the content key, the texture budget, colour-indexed
// backgrounds and the refusal of texture data drawn earlier in the list.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "gfx/tests/support/scene.h"
#include "gfx/texels.h"

namespace vorn::gfx::test {
namespace {

using namespace vorn::testing::display_lists;

// Loads `texels` raw values of the given size, `width` per row, from
// `address` into TMEM word 0 with tile 7, and describes tile 0 the same way.
void load(Scene& s, uint32_t format, uint32_t size, uint32_t width, uint32_t rows, uint32_t address,
          uint32_t line) {
    // Tile 7 carries the load and tile 0 is described with the same line, so a rectangle drawn
    // through tile 0 finds the rows where the load put them. Corners are inclusive, hence the - 1:
    // a width of 4 loads columns 0 to 3.
    s.dl.texture_image(format, size, width, direct(address));
    s.dl.set_tile({.tile = 7, .format = format, .size = size, .line = line});
    s.dl.load_tile(7, 0, 0, width - 1, rows - 1);
    s.dl.set_tile({.tile = 0, .format = format, .size = size, .line = line});
    s.dl.tile_size(0, 0, 0, width - 1, rows - 1);
}

void copy_setup(Scene& s) { s.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_copy, 0); }

// Copy mode includes the pixel the lower right corner falls in, so 7.75 covers pixels 0 to 7. It
// also steps four pixels at a time, so a dsdx of 4 advances one texel per pixel.
const TextureRectangle copy_square{.x1 = 7.75, .y1 = 7.75, .dsdx = 4};

constexpr uint32_t red = texture_address;
// A 4 x 4 texture of 16-bit texels takes 32 bytes, so 0x100 keeps the two sources apart.
constexpr uint32_t green = texture_address + 0x100;

// Copy mode, and a red and a green 4 x 4 texture to load.
void red_and_green(Scene& s) {
    // In 5-5-5-1 layout 0xF801 is full red with the alpha bit set, and 0x07C1 below is full green
    // with it set.
    s.image.write_texels(red, 2, std::vector<uint32_t>(16, 0xF801));
    s.image.write_texels(green, 2, std::vector<uint32_t>(16, 0x07C1));
    copy_setup(s);
}

// Loads a 4 x 4 texture and draws `rects` rectangles from it.
void draw_from(Scene& s, uint32_t texture, int rects = 1) {
    // Four 16-bit texels are 8 bytes, so one TMEM word per row is the tightest line. The load is
    // issued once however many rectangles follow, which lets a caller test sharing within a single
    // load.
    load(s, 0, 2, 4, 4, texture, 1);
    for (int i = 0; i < rects; ++i) {
        s.dl.texture_rectangle(copy_square);
    }
}

TEST(Textures, RectanglesOfOneLoadAndOfIdenticalLoadsShareTheirTexture) {
    Scene scene;
    red_and_green(scene);
    draw_from(scene, red, 2);
    draw_from(scene, green);
    draw_from(scene, red);  // the first texture again
    scene.dl.set_tile({.tile = 0, .format = 0, .size = 2, .line = 2});  // same memory, another tile
    scene.dl.texture_rectangle(copy_square).end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.rects.size(), 5u);
    EXPECT_EQ(list.textures.size(), 3u);
    std::vector<uint32_t> textures;
    for (const DrawRect& rect : list.rects) {
        textures.push_back(rect.texture);
    }
    EXPECT_EQ(textures, (std::vector<uint32_t>{0, 0, 1, 0, 2}));
    EXPECT_EQ(list.textures[2].tile.line, 2u) << "the tile as it stood";
}

// Three loads of different texel sizes go to the same TMEM word in turn, each followed by a
// rectangle that records the memory at that moment. Memory persists between loads, and the last
// check relies on that.
TEST(Textures, LoadsWriteOddRowsXoredAndThirtyTwoBitHalvesApart) {
    Scene scene;
    scene.image.write_texels(texture_address, 2, std::vector<uint32_t>{1, 2, 3, 4, 0xA1A2, 0xB1B2, 0xC1C2, 0xD1D2});
    scene.image.write_texels(texture_address + 0x100, 3, std::vector<uint32_t>{0x11223344, 0x55667788});
    scene.image.write_texels(texture_address + 0x200, 0, std::vector<uint32_t>{1, 2, 3, 4});
    copy_setup(scene);
    load(scene, 0, 2, 4, 2, texture_address, 1);
    scene.dl.texture_rectangle(copy_square);
    // A 32-bit texel is split: its first two bytes go to the lower 2 KiB and its last two to the
    // same offset plus 2048. So 0x11223344 ends up as 11 22 at bytes 0 and 1, and 33 44 at bytes
    // 2048 and 2049.
    load(scene, 0, 3, 2, 1, texture_address + 0x100, 1);
    scene.dl.texture_rectangle(copy_square);
    // Four-bit texels from the second one on.
    scene.dl.texture_image(2, 0, 4, direct(texture_address + 0x200)).set_tile({.tile = 7, .format = 2, .size = 0});
    // Loading starts at texel 1, so the values 2, 3 and 4 are packed from the first nibble of
    // TMEM: 0x23, then a 4 in the high half of byte 1.
    scene.dl.load_tile(7, 1, 0, 3, 0).texture_rectangle(copy_square).end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.textures.size(), 3u);
    const auto& sixteen = list.textures[0].tmem;
    // Row 1 starts at byte 8, and its addresses are XORed with 4, which swaps the two 4-byte
    // halves of each word. C1C2 D1D2 therefore comes before A1A2 B1B2.
    EXPECT_EQ((std::vector<uint8_t>(sixteen.begin(), sixteen.begin() + 16)),
              (std::vector<uint8_t>{0, 1, 0, 2, 0, 3, 0, 4, 0xC1, 0xC2, 0xD1, 0xD2, 0xA1, 0xA2, 0xB1, 0xB2}));
    // Reading undoes the swap: texel 0 of row 1 is looked up at byte 8 XOR 4 = 12, where A1A2 was
    // stored.
    EXPECT_EQ(fetch_texel(sixteen.data(), list.textures[0].tile, 0, 1, 0), decode_rgba16(0xA1A2));
    const auto& wide = list.textures[1].tmem;
    EXPECT_EQ((std::vector<uint8_t>{wide[0], wide[1], wide[2048], wide[2049], wide[2], wide[3], wide[2050], wide[2051]}),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    const auto& nibbles = list.textures[2].tmem;
    EXPECT_EQ(nibbles[0], 0x23);
    // Three nibbles fill one and a half bytes. The low half of byte 1 still holds the 2 of the
    // 0x22 that the 32-bit load left there.
    EXPECT_EQ(nibbles[1], 0x42) << "the other nibble is kept";
}

// A plain byte loop serves as the reference for the interpreter's loads. Each load is followed by
// one rectangle, so rectangle i must show texture memory as it stood after load i.
TEST(Textures, EightAndSixteenBitLoadsAgreeWithCopyingByteByByte) {
    // Rows of every length up to 40 texels (whole 8-byte words and a rest),
    // even and odd, some running past the end of texture memory.
    std::mt19937 random(77);
    const auto between = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
    };
    Scene scene;
    for (uint32_t i = 0; i < 0x1000; ++i) {
        scene.image.put_u8(texture_address + i, static_cast<uint8_t>(random()));
    }
    copy_setup(scene);
    // This copy is never cleared between loads, because a load replaces just the bytes it covers.
    // An error in an early load can therefore still show in later comparisons.
    std::array<uint8_t, tmem_bytes> tmem{};
    std::vector<std::array<uint8_t, tmem_bytes>> expected;
    for (int i = 0; i < 80; ++i) {
        const uint32_t size = i % 2 == 0 ? 1 : 2;
        const uint32_t width = between(1, 40), rows = between(1, 4), line = between(0, 400);
        // The furthest read is 0x800 plus 4 rows of 80 bytes, which stays inside the 0x1000 random
        // bytes written above.
        const uint32_t source = texture_address + between(0, 0x800);
        load(scene, size == 1 ? 4 : 0, size, width, rows, source, line);
        scene.dl.texture_rectangle(copy_square);
        for (uint32_t m = 0; m < rows; ++m) {
            for (uint32_t j = 0; j < width * size; ++j) {
                tmem[((m * line * 8 + j) ^ (m & 1) * 4) & 0xFFF] = scene.image.data()[source + m * width * size + j];
            }
        }
        expected.push_back(tmem);
    }
    scene.dl.end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.rects.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // The comparison goes through the rectangle's texture index, since loads that leave
        // identical contents may share an entry and the texture list can be shorter than the
        // rectangle list.
        ASSERT_EQ(list.textures[list.rects[i].texture].tmem, expected[i]) << "load " << i;
    }
}

TEST(Textures, RectanglesRecordThePaletteModeAndTheWholeTextureMemory) {
    Scene scene;
    std::vector<uint16_t> palette(16);
    for (uint16_t i = 0; i < 16; ++i) {
        // Both bytes of entry i equal i, so as intensity and alpha it decodes to (i, i, i, i) and
        // each entry can be recognised by its colour.
        palette[i] = static_cast<uint16_t>(0x0101 * i);
    }
    scene.image.write_halfwords(texture_address, palette);
    scene.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_copy | othermode_tlut_ia16, 0);
    // Palettes start at TMEM word 256 with one word per entry. Palette 15 begins at entry 16 * 15
    // = 240, which is word 496.
    scene.dl.texture_image(0, 2, 1, direct(texture_address)).set_tile({.tile = 7, .tmem = 256 + 16 * 15});
    scene.dl.load_palette(7, 0, 16).set_tile({.tile = 1, .format = 2, .size = 0, .palette = 15});
    scene.dl.texture_rectangle({.tile = 1, .x1 = 3.75, .y1 = 3.75, .dsdx = 4}).end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.textures.size(), 1u);
    const DrawTexture& texture = list.textures[0];
    EXPECT_EQ(texture.tlut_mode, 3u);
    EXPECT_EQ(texture.tile.palette, 15u);
    EXPECT_EQ(fetch_texel(texture.tmem.data(), texture.tile, 0, 0, texture.tlut_mode), (Rgba{0, 0, 0, 0}));
    // Entry 255 is 240 + 15, the last one loaded. This shows that all sixteen entries arrived, up
    // to the end of texture memory.
    EXPECT_EQ(palette_entry(texture.tmem.data(), 255, 3), (Rgba{15, 15, 15, 15}));
}

// The keys are compared with literal values, so a change to the hash, to the fields it covers or
// to their order fails here even if the keys remain consistent among themselves.
TEST(Textures, ContentKeysArePinned) {
    DrawTexture white;
    white.owned = true;
    white.width = 1;
    white.height = 1;
    white.payload = {Rgba{255, 255, 255, 255}};
    EXPECT_EQ(content_key(white, nullptr), 0x0668F680086FA104ull);

    DrawTexture memory;
    memory.width = 1024;
    memory.height = 256;
    memory.tlut_mode = 2;
    // These values are positional. Reordering the fields of TileDescriptor or inserting one would
    // change what is set here, and with it the key.
    memory.tile = {0, 2, 4, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 60, 28};
    for (size_t i = 0; i < memory.tmem.size(); ++i) {
        memory.tmem[i] = static_cast<uint8_t>(i * 7);
    }
    int served = 0;
    const std::function<void()> service = [&] { ++served; };
    EXPECT_EQ(content_key(memory, &service), 0x8885CF60C30DB47Dull);
    // 4096 bytes in steps of 512 make 8 calls.
    EXPECT_EQ(served, 8) << "before every 512 bytes of texture memory";
}

TEST(Textures, RememberedContentKeysAreTheContentKeys) {
    DrawTexture memory;
    memory.width = 1024;
    memory.height = 256;
    memory.tile = {0, 2, 4, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 60, 28};
    for (size_t i = 0; i < memory.tmem.size(); ++i) {
        memory.tmem[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    int served = 0;
    const std::function<void()> service = [&] { ++served; };
    // The reference key is computed without a service callback, so the counter moves for the
    // remembered path alone. A count that stays at 8 on the second call shows that the memory was
    // not hashed again.
    EXPECT_EQ(remembered_content_key(memory, &service), content_key(memory, nullptr));
    EXPECT_EQ(served, 8) << "a first key is computed";
    EXPECT_EQ(remembered_content_key(memory, &service), content_key(memory, nullptr));
    EXPECT_EQ(served, 8) << "a second one is remembered";

    // Any change of the contents is keyed anew.
    DrawTexture changed = memory;
    // Flipping one bit in the very last byte catches a comparison that stops early. Each later
    // case starts again from `memory`, so the differences do not add up.
    changed.tmem[4095] ^= 1;
    EXPECT_EQ(remembered_content_key(changed, nullptr), content_key(changed, nullptr));
    changed = memory;
    changed.tile.palette = 3;
    EXPECT_EQ(remembered_content_key(changed, nullptr), content_key(changed, nullptr));
    changed = memory;
    changed.tlut_mode = 2;
    EXPECT_EQ(remembered_content_key(changed, nullptr), content_key(changed, nullptr));
    changed = memory;
    changed.owned = true;
    changed.payload.assign(4, Rgba{1, 2, 3, 4});
    EXPECT_EQ(remembered_content_key(changed, nullptr), content_key(changed, nullptr));
}

// Ignoring the texture makes every key collide, which real keys would hardly ever do in a test.
uint64_t same_key_for_all(const DrawTexture&, const std::function<void()>*) { return 42; }

TEST(Textures, DifferentTexturesWithOneKeyAreBothKept) {
    Scene scene;
    red_and_green(scene);
    draw_from(scene, red);
    draw_from(scene, green);
    draw_from(scene, red);
    scene.dl.end();
    InterpreterSeams seams;
    seams.content_key = same_key_for_all;
    const DrawList list = scene.interpret(seams);
    // Green has the key of red but other bytes, so it must get an entry of its own. The third draw
    // has to compare contents among entries with equal keys to arrive at index 0 rather than 1.
    ASSERT_EQ(list.textures.size(), 2u);
    EXPECT_EQ(list.textures[0].key, 42u);
    EXPECT_EQ(list.textures[1].key, 42u);
    EXPECT_NE(list.textures[0].tmem, list.textures[1].tmem);
    EXPECT_EQ(list.rects[2].texture, 0u) << "an identical texture is still found";
}

TEST(Textures, OwnedPayloadsAreKeptWithinSixtyFourMebibytes) {
    // Four 1024 x 1024 backgrounds of 16 MiB each (with 4 KiB counted per
    // texture) exceed the budget; one drawn twice is stored once.
    constexpr std::array<uint32_t, 4> images{0x400000, 0x480000, 0x500000, 0x580000};
    const auto scene_with = [&](std::initializer_list<int> drawn) {
        auto scene = std::make_unique<Scene>();
        scene->dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_copy, 0);
        for (int i = 0; i < 4; ++i) {
            // A different first byte makes the four images distinct. With equal contents they
            // would share one texture and never reach the budget.
            scene->image.put_u8(images[i], static_cast<uint8_t>(i + 1));
            write_background_object(scene->image, object_address + 64 * i,
                                    {.image_w = 1024, .image_h = 1024, .frame_w = 8, .frame_h = 8,
                                     .image = direct(images[i]), .format = 4, .size = 0});
        }
        for (int i : drawn) {
            scene->dl.background_copy(direct(object_address + 64 * i));
        }
        scene->dl.end();
        return scene;
    };
    const DrawList three = scene_with({0, 0, 1, 2})->interpret();
    // Three textures count 48 MiB + 12 KiB and fit. A fourth brings the sum to 64 MiB + 16 KiB, so
    // it is the 4 KiB per texture that tips it over the limit.
    EXPECT_EQ(three.textures.size(), 3u);
    EXPECT_EQ(three.rects.size(), 4u);
    // With 8 bytes per command, two setup commands and four backgrounds come first, so the fifth
    // background is the one at offset 0x30.
    EXPECT_EQ(scene_with({0, 0, 1, 2, 3})->refusal(),
              "Owned texture payload exceeds 64 MiB at PC 0x100030 words 0 0");
}

TEST(Textures, ColourIndexedBackgroundsReadTheLoadedPalette) {
    Scene scene;
    std::vector<uint16_t> palette(32);
    for (uint16_t i = 0; i < 32; ++i) {
        // Steps of 8 change the five-bit red and green with every entry, so a wrong index gives a
        // wrong colour.
        palette[i] = rgba16(i * 8, 255 - i * 8, 40, i & 1);
    }
    scene.image.write_halfwords(texture_address + 0x1000, palette);
    // A 4 x 2 four-bit image with palette 1 and an 8-bit one; 32 entries at TMEM word 256.
    scene.image.write_texels(texture_address, 0, std::vector<uint32_t>{0, 1, 2, 15, 3, 4, 5, 14});
    scene.image.write_texels(texture_address + 0x10, 1, std::vector<uint32_t>{0, 31, 17, 2});
    write_background_object(scene.image, object_address,
                            {.image_w = 4, .image_h = 2, .frame_w = 4, .frame_h = 2,
                             .image = direct(texture_address), .format = 2, .size = 0, .palette = 1});
    write_background_object(scene.image, object_address + 64,
                            {.image_w = 2, .image_h = 2, .frame_w = 2, .frame_h = 2,
                             .image = direct(texture_address + 0x10), .format = 2, .size = 1});
    scene.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_copy | othermode_tlut_rgba16, 0);
    scene.dl.texture_image(0, 2, 1, direct(texture_address + 0x1000)).set_tile({.tile = 7, .tmem = 256});
    scene.dl.load_palette(7, 0, 32).background_copy(direct(object_address));
    // The palette is not loaded again, only its mode changes. The second background must read the
    // same 32 entries as intensity and alpha, while the first keeps the colours decoded under the
    // earlier mode.
    scene.dl.other_modes(cycle_copy | othermode_tlut_ia16, 0).background_copy(direct(object_address + 64)).end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.textures.size(), 2u);
    std::vector<Rgba> four_bit;
    // Palette 1 adds 16 to each four-bit index: 0, 1, 2, 15 become 16, 17, 18, 31. The 8-bit image
    // further down uses its indices unchanged.
    for (uint32_t index : {16, 17, 18, 31, 19, 20, 21, 30}) {
        four_bit.push_back(decode_rgba16(palette[index]));
    }
    EXPECT_EQ(list.textures[0].payload, four_bit);
    EXPECT_EQ(list.textures[0].tile, (TileDescriptor{.format = 2, .size = 0, .palette = 1}));
    std::vector<Rgba> eight_bit;
    for (uint32_t index : {0, 31, 17, 2}) {
        const int high = palette[index] >> 8;
        eight_bit.push_back({high, high, high, palette[index] & 0xFF});
    }
    EXPECT_EQ(list.textures[1].payload, eight_bit) << "intensity and alpha entries";
}

// `rects` 8 x 8 primitive rectangles at (0, 0) of a 320-pixel target, then
// a one-byte load from `address` (none without one); or the other way round.
void draw_and_load(Scene& scene, std::optional<uint32_t> address, bool load_first = false, int rects = 1) {
    scene.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_one, 0).combine(combine_primitive);
    const auto load_byte = [&] {
        if (address) {
            scene.dl.texture_image(4, 1, 1, direct(*address)).set_tile({.tile = 7, .format = 4, .size = 1});
            scene.dl.load_tile(7, 0, 0, 0, 0);
        }
    };
    if (load_first) {
        load_byte();
    }
    for (int i = 0; i < rects; ++i) {
        // In one-cycle mode the right and bottom edges are exclusive, so 8 covers pixels 0 to 7,
        // where copy mode needs 7.75.
        scene.dl.texture_rectangle({.x1 = 8, .y1 = 8});
    }
    if (!load_first) {
        load_byte();
    }
    scene.dl.end();
}

std::string load_after_drawing(uint32_t address, bool load_first = false) {
    Scene scene;
    draw_and_load(scene, address, load_first);
    return scene.refusal();
}

TEST(Textures, TextureDataDrawnEarlierInTheListIsRefused) {
    const auto pixel = [](uint32_t x, uint32_t y) { return framebuffer_address + (y * 320 + x) * 2; };
    // The address is that of the load command itself: three setup commands, three for the
    // rectangle, then the image and tile commands make 8 * 8 = 0x40 bytes.
    const std::string refused = "Texture load depends on earlier framebuffer writes (D-019) at PC 0x100040 words 0 0";
    EXPECT_EQ(load_after_drawing(pixel(0, 0)), refused);
    // A row is 640 bytes, so this is byte 4 * 640 + 15, the second byte of the last pixel drawn in
    // row 4.
    EXPECT_EQ(load_after_drawing(pixel(7, 4) + 1), refused);
    EXPECT_EQ(load_after_drawing(pixel(3, 7)), refused);
    EXPECT_EQ(load_after_drawing(pixel(8, 4)), "accepted") << "just after a row";
    EXPECT_EQ(load_after_drawing(pixel(0, 4) - 1), "accepted") << "just before a row";
    EXPECT_EQ(load_after_drawing(pixel(0, 8)), "accepted") << "the row below";
    EXPECT_EQ(load_after_drawing(framebuffer_address - 1), "accepted");
    EXPECT_EQ(load_after_drawing(pixel(0, 0), true), "accepted") << "drawn later";
}

TEST(Textures, TheDependencyCheckServesOncePerEarlierRectangle) {
    const auto served = [](std::optional<uint32_t> address) {
        Scene scene;
        draw_and_load(scene, address, false, 3);
        int calls = 0;
        scene.interpret([&] { ++calls; });
        return calls;
    };
    const int load_commands = 3;
    const int without_load = served(std::nullopt);
    // None of these bytes is drawn: one lies before the target, one just after the 16 bytes of row
    // 0 and one in the row below the last. With no overlap to end the search, all three rectangles
    // have to be examined, which adds 3 calls to the 3 for the load's own commands.
    for (uint32_t address : {framebuffer_address - 1, framebuffer_address + 16, framebuffer_address + 640 * 8}) {
        EXPECT_EQ(served(address), without_load + load_commands + 3) << "load from " << std::hex << address;
    }
}

TEST(Textures, PaletteAndBackgroundDataDrawnEarlierIsRefused) {
    const std::string refused = "Texture load depends on earlier framebuffer writes (D-019) at PC 0x";
    Scene palette;
    // Byte 14 is the eighth and last pixel of the 8 x 1 rectangle, so the palette's first entry
    // overlaps it.
    write_palette_object(palette.image, object_address, {.image = direct(framebuffer_address + 14)});
    palette.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_one, 0).combine(combine_primitive);
    palette.dl.texture_rectangle({.x1 = 8, .y1 = 1}).palette_object(direct(object_address)).end();
    EXPECT_EQ(palette.refusal(), refused + "100030 words 0 0");

    Scene background;
    write_background_object(background.image, object_address,
                            {.image_w = 4, .image_h = 1, .frame_w = 4, .frame_h = 1,
                             .image = direct(framebuffer_address + 640 * 3 + 8)});
    // The rectangle covers the single pixel (4, 3), at byte 3 * 640 + 4 * 2, which is where the
    // background image begins.
    background.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_copy, 0);
    background.dl.texture_rectangle({.x0 = 4, .y0 = 3, .x1 = 4.75, .y1 = 3.75})
        .background_copy(direct(object_address))
        .end();
    EXPECT_EQ(background.refusal(), refused + "100028 words 0 0");
}

TEST(Textures, TheRowTestAgreesWithWalkingEveryRow) {
    std::mt19937 random(1234);
    const auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int i = 0; i < 20000; ++i) {
        DrawRect rect;
        // Braces evaluate left to right, so the random draws are consumed in a fixed order.
        rect.target = {static_cast<uint32_t>(between(0, 64)) * 2, static_cast<uint32_t>(between(1, 24)), 0, 2};
        rect.ulx = between(-8, 100);
        rect.uly = between(-8, 60);
        rect.lrx = rect.ulx + between(0, 80);
        rect.lry = rect.uly + between(0, 60);
        const PixelBounds bounds = raster_bounds(rect);
        if (bounds.empty()) {
            continue;
        }
        const uint64_t lo = static_cast<uint64_t>(between(0, 1200));
        const uint64_t hi = lo + static_cast<uint64_t>(between(1, 40));
        bool walked = false;
        for (int32_t y = bounds.y0; y < bounds.y1; ++y) {
            const uint64_t start = pixel_offset(rect.target, bounds.x0, y);
            const uint64_t end = pixel_offset(rect.target, bounds.x1, y);
            // Both ranges are half-open, and bounds.x1 is one past the last pixel. A row of bytes
            // 4 to 10 does not touch a range starting at 10, because end > lo fails.
            walked = walked || (start < hi && end > lo);
        }
        ASSERT_EQ(rows_write_into(rect, bounds, lo, hi), walked) << "case " << i;
    }
}

}  // namespace
}  // namespace vorn::gfx::test
