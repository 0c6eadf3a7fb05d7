// Texel decoding, texture-memory addressing, palettes and the coordinate
// rules, on hand-made texture memory.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "gfx/texels.h"
#include "gfx/texture_coordinates.h"
#include "testing/display_lists/memory_image.h"

namespace vorn::gfx {
namespace {

struct DecodeCase {
    const char* name;
    uint32_t format, size, raw;
    Rgba expected;
};

// GoogleTest finds this through the argument's namespace and prints the case's name instead of its
// raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTexel : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTexel, GivesTheExpandedChannels) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode_texel(c.format, c.size, c.raw), c.expected);
}

// Short channels are widened by repeating their top bits. 0x8421 holds 16 in each five-bit
// channel, and (16 << 3) | (16 >> 2) = 132. The four-bit 0x4 is intensity 2 of 7, which becomes
// 73, with its alpha bit 0. The last argument names the cases; the names must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeTexel,
    ::testing::Values(DecodeCase{"Rgba16Red", 0, 2, 0xF801, {255, 0, 0, 255}},
                      DecodeCase{"Rgba16GreenTransparent", 0, 2, 0x07C0, {0, 255, 0, 0}},
                      DecodeCase{"Rgba16Blue", 0, 2, 0x003F, {0, 0, 255, 255}},
                      DecodeCase{"Rgba16LowBitsRepeatTheTopBits", 0, 2, 0x8421, {132, 132, 132, 255}},
                      DecodeCase{"Rgba32", 0, 3, 0x11223344, {0x11, 0x22, 0x33, 0x44}},
                      DecodeCase{"Ia4Seven", 3, 0, 0xF, {255, 255, 255, 255}},
                      DecodeCase{"Ia4Two", 3, 0, 0x4, {73, 73, 73, 0}},
                      DecodeCase{"Ia8", 3, 1, 0xA5, {170, 170, 170, 85}},
                      DecodeCase{"Ia16", 3, 2, 0x1234, {0x12, 0x12, 0x12, 0x34}},
                      DecodeCase{"I4", 4, 0, 0x9, {153, 153, 153, 153}},
                      DecodeCase{"I8", 4, 1, 0x80, {128, 128, 128, 128}}),
    [](const auto& info) { return std::string(info.param.name); });

// Colour-indexed formats are among the refused pairs, because their raw value is an index and has
// no colour without a palette. The exception is caught by hand so that its text can be compared
// too.
TEST(DecodeTexel, RefusesWhatNoTileCanHold) {
    const std::array<std::array<uint32_t, 2>, 8> unsupported{
        {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {3, 3}, {4, 2}, {1, 2}, {5, 1}}};
    for (const auto& [format, size] : unsupported) {
        try {
            decode_texel(format, size, 0);
            ADD_FAILURE() << format << "/" << size << " decoded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unsupported texture format/size") << format << "/" << size;
        }
    }
}

using Tmem = std::array<uint8_t, tmem_bytes>;

// Writes an entry as load_tlut leaves it: four big-endian copies filling 8 bytes of the upper
// half. Entry 255 takes bytes 4088 to 4095.
void set_palette_entry(Tmem& tmem, uint32_t index, uint16_t value) {
    for (int i = 0; i < 8; i += 2) {
        tmem[2048 + 8 * index + i] = static_cast<uint8_t>(value >> 8);
        tmem[2048 + 8 * index + i + 1] = static_cast<uint8_t>(value);
    }
}

TEST(FetchTexel, OddRowsReadTheirBytesXoredWithFour) {
    Tmem tmem{};
    // One 64-bit word per row puts row 1 at byte 8, and 8 ^ 4 = 12 is where its first texel is
    // read. The two places hold different colours, so the result shows which one was used.
    const TileDescriptor tile{.format = 0, .size = 2, .line = 1};
    tmem[8] = 0x07;  // row 1, s = 0 without the XOR: green
    tmem[9] = 0xC1;
    tmem[12] = 0xF8;  // row 1, s = 0 with the XOR: red
    tmem[13] = 0x01;
    EXPECT_EQ(fetch_texel(tmem.data(), tile, 0, 1, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(fetch_texel(tmem.data(), tile, 2, 0, 0), (Rgba{0, 0, 0, 0})) << "row 0 is not XORed";
    // t enters modulo 256: row 257 is row 1.
    EXPECT_EQ(fetch_texel(tmem.data(), tile, 0, 257, 0), (Rgba{255, 0, 0, 255}));
}

TEST(FetchTexel, ThirtyTwoBitTexelsKeepBlueAndAlphaInTheUpperHalf) {
    Tmem tmem{};
    // Word 4 is byte 32, and a texel takes two bytes in each half: red and green in the lower,
    // blue and alpha 2048 bytes above.
    const TileDescriptor tile{.format = 0, .size = 3, .line = 2, .tmem = 4};
    // s = 1 of row 0: q = 32 + 2.
    tmem[34] = 0x10;
    tmem[35] = 0x20;
    tmem[34 + 2048] = 0x30;
    tmem[35 + 2048] = 0x40;
    EXPECT_EQ(fetch_texel(tmem.data(), tile, 1, 0, 0), (Rgba{0x10, 0x20, 0x30, 0x40}));
}

TEST(FetchTexel, ColourIndexedTilesReadThePalette) {
    Tmem tmem{};
    // The same entry is read in both palette modes: 0xF801 is opaque red as RGBA16, but intensity
    // 0xF8 with alpha 1 as IA16.
    set_palette_entry(tmem, 255, 0xF801);
    set_palette_entry(tmem, 5, 0x8040);
    tmem[0] = 0xF0;  // s = 0: index 15
    TileDescriptor ci4{.format = 2, .size = 0, .palette = 15};
    EXPECT_EQ(fetch_texel(tmem.data(), ci4, 0, 0, tlut_rgba16), (Rgba{255, 0, 0, 255})) << "15 + 16 x 15 = 255";
    EXPECT_EQ(fetch_texel(tmem.data(), ci4, 0, 0, tlut_ia16), (Rgba{0xF8, 0xF8, 0xF8, 0x01}));
    // With a palette, colour-indexed addresses stay in the lower half.
    const TileDescriptor ci8{.format = 2, .size = 1, .tmem = 300};
    // Word 300 is byte 2400, which wraps to 352. Byte 2400 itself stays 0, so an address that did
    // not wrap would give entry 0 and not entry 5.
    tmem[(300 * 8) & 0x7FF] = 5;
    EXPECT_EQ(fetch_texel(tmem.data(), ci8, 0, 0, tlut_ia16), (Rgba{0x80, 0x80, 0x80, 0x40}));
}

TEST(FetchTexel, ColourIndexedTilesNeedASixteenBitPalette) {
    const Tmem tmem{};
    // The first two cases have a valid index size but no 16-bit palette mode; the last two have
    // the palette mode but texels too large to be indices.
    const std::array<std::pair<TileDescriptor, uint32_t>, 4> cases{{{{.format = 2, .size = 0}, 0},
                                                                     {{.format = 2, .size = 1}, 1},
                                                                     {{.format = 2, .size = 2}, tlut_rgba16},
                                                                     {{.format = 2, .size = 3}, tlut_ia16}}};
    for (const auto& [tile, mode] : cases) {
        try {
            fetch_texel(tmem.data(), tile, 0, 0, mode);
            ADD_FAILURE() << "size " << tile.size << " mode " << mode << " fetched";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "CI texture needs RGBA16/IA16 TLUT");
        }
    }
}

TEST(FetchTexel, FourBitTexelsTakeTheHighNibbleFirst) {
    Tmem tmem{};
    const TileDescriptor i4{.format = 4, .size = 0};
    // Texels 2 and 3 share byte 1: the high nibble 3 comes first, then 12. The factor 17 widens
    // four bits to eight, so 15 would give 255.
    tmem[1] = 0x3C;
    EXPECT_EQ(fetch_texel(tmem.data(), i4, 2, 0, 0).r, 3 * 17);
    EXPECT_EQ(fetch_texel(tmem.data(), i4, 3, 0, 0).r, 12 * 17);
}

TEST(LoadTlut, CopiesEachEntryFourTimesWithinThePaletteHalf) {
    vorn::testing::display_lists::MemoryImage image;
    std::vector<uint16_t> entries(256);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The high byte is always 0x10 and the low byte is the entry's own number, so a byte read
        // back tells which entry it came from.
        entries[i] = static_cast<uint16_t>(0x1000 + i);
    }
    image.write_halfwords(0x1000, entries);
    Tmem tmem{};
    // 256 entries from word 256 fill the palette half exactly: bytes 4094 and 4095 are the last
    // copy of entry 255, 0x10FF.
    load_tlut(tmem.data(), image.view(), 0x1000, 1, 2, 256, 256, 0, 0);
    EXPECT_EQ(tmem[2048], 0x10);
    EXPECT_EQ(tmem[2049], 0x00);
    EXPECT_EQ(tmem[4094], 0x10);
    EXPECT_EQ(tmem[4095], 0xFF);
    EXPECT_EQ(palette_entry(tmem.data(), 200, tlut_ia16), (Rgba{0x10, 0x10, 0x10, 200}));

    // The source row and column come from ult and uls (10.2).
    Tmem offset{};
    // With an image 16 texels wide, row 1 and column 3 select source entry 19. It goes to word
    // 300, and entry 20 follows in word 301, where byte 7 ends its fourth copy.
    load_tlut(offset.data(), image.view(), 0x1000, 16, 2, 300, 2, 3 << 2, 1 << 2);
    EXPECT_EQ(offset[300 * 8 + 1], (16 + 3) & 0xFF);
    EXPECT_EQ(offset[301 * 8 + 7], (16 + 4) & 0xFF);

    Tmem untouched{};
    // The address lies far beyond the 8 MiB image, so this would be refused if anything were read.
    load_tlut(untouched.data(), image.view(), 0x7FFFFF0, 1, 2, 256, 0, 0, 0);
    EXPECT_EQ(untouched, Tmem{}) << "a count of 0 copies nothing";
}

TEST(LoadTlut, RefusesLoadsOutsideThePaletteHalfAndTheImage) {
    vorn::testing::display_lists::MemoryImage image;
    struct Case {
        uint32_t address, size, tmem_word, count;
        const char* message;
    };
    // In turn: a word below the palette half; 300 + 213 = 513, one past the end; a start at 512,
    // refused even with a count of 0; texels that are not 16 bits; a second entry beyond the
    // image; and a single entry whose second byte is beyond it.
    const std::array<Case, 6> cases{{{0x1000, 2, 255, 1, "Invalid TLUT load"},
                                     {0x1000, 2, 300, 213, "Invalid TLUT load"},
                                     {0x1000, 2, 512, 0, "Invalid TLUT load"},
                                     {0x1000, 1, 256, 16, "Invalid TLUT load"},
                                     {0x7FFFFE, 2, 256, 2, "Texture read outside RDRAM"},
                                     {0x7FFFFF, 2, 256, 1, "Texture read outside RDRAM"}}};
    for (const Case& c : cases) {
        Tmem tmem{};
        try {
            load_tlut(tmem.data(), image.view(), c.address, 1, c.size, c.tmem_word, c.count, 0, 0);
            ADD_FAILURE() << c.tmem_word << " " << c.count << " loaded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message) << c.tmem_word << " " << c.count;
        }
    }
    Tmem tmem{};
    // The largest loads just inside the limits: 300 + 212 = 512 words, then the last palette word
    // filled from the last two bytes of the image.
    EXPECT_NO_THROW(load_tlut(tmem.data(), image.view(), 0x1000, 1, 2, 300, 212, 0, 0));
    EXPECT_NO_THROW(load_tlut(tmem.data(), image.view(), 0x7FFFFE, 1, 2, 511, 1, 0, 0));
}

TEST(CoordinateRules, ShiftsDivideOrMultiplyTheSixteenBitCoordinate) {
    struct Case {
        int32_t c;
        uint32_t shift;
        int32_t expected;
    };
    // The coordinate is cut to 16 signed bits, so 0x18000 becomes -32768. Shifts 1 to 10 divide
    // and round down, -3 giving -2. Shifts 11 to 15 multiply by 2^(16 - shift): 3 at shift 11
    // becomes 3 * 32 = 96, while 1024 * 32 no longer fits and wraps to -32768.
    const std::array<Case, 10> cases{{{0x12345, 0, 0x2345},
                                      {0x18000, 0, -32768},
                                      {5, 1, 2},
                                      {-3, 1, -2},
                                      {1024, 10, 1},
                                      {-1, 10, -1},
                                      {3, 11, 96},
                                      {1024, 11, -32768},
                                      {1, 15, 2},
                                      {0x4000, 15, -32768}}};
    for (const Case& c : cases) {
        EXPECT_EQ(shift_coordinate(c.c, c.shift), c.expected) << c.c << " shift " << c.shift;
    }
}

TEST(CoordinateRules, ClampMirrorAndMaskGiveTheTexelIndex) {
    struct Case {
        const char* name;
        TileAxis axis;
        bool copy;
        int32_t c;  // 1/32 texel, relative to the origin
        int32_t expected;
    };
    // Limits are in quarter texels, so 7 << 2 is texel 7. Clamping works relative to the origin:
    // no_wrap runs from texel 1 to texel 19 and so ends at index 18.
    const TileAxis clamp_8{.mode = 2, .mask = 3, .lo = 0, .hi = 7 << 2};
    const TileAxis no_wrap{.mode = 0, .mask = 0, .lo = 4, .hi = 19 << 2};
    const TileAxis wrap_4{.mode = 0, .mask = 2};
    // Wrapping keeps the low mask bits: 5 & 3 = 1 and -1 & 3 = 3. Masks above 10 act as 10, so
    // with mask 11 index 1024 already lies in the mirrored half and gives 1023. In the last case
    // the limits are 9 quarter texels apart, 2.25 texels, and the index is held at 2.
    const std::array<Case, 11> cases{{
        {"ClampBelowZero", clamp_8, false, -40, 0},
        {"ClampAtTheLastTexel", clamp_8, false, 9 * 32 + 5, 7},
        {"NoMaskClampsToo", no_wrap, false, 100 * 32, (19 - 1)},
        {"NoMaskInCopyModeDoesNotClamp", no_wrap, true, -32, -1},
        {"WrapKeepsTheLowBits", wrap_4, false, 5 * 32 + 31, 1},
        {"WrapOfANegativeIndex", wrap_4, false, -32, 3},
        {"CopyModeStillWraps", wrap_4, true, 6 * 32, 2},
        {"MirrorBitOfLargeMasksIsBitTen", {.mode = 1, .mask = 11}, false, 1024 * 32, 1023},
        {"MaskFifteenKeepsTenBits", {.mode = 0, .mask = 15}, false, 2047 * 32, 1023},
        {"ClampWithoutMaskDoesNotMirror", {.mode = 3, .mask = 0, .hi = 40}, false, 9 * 32, 9},
        {"TruncatedExtent", {.mode = 2, .mask = 0, .lo = 1, .hi = 10}, false, 5 * 32, 2},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(texel_index(c.c, c.axis, c.copy), c.expected) << c.name;
    }
}

TEST(CoordinateRules, MirrorWithMaskThreeRunsUpThenDown) {
    // Mask 3 spans 8 texels and the next bit turns the direction, so the pattern repeats after 16.
    // The edge texel appears twice at the turn: 7 and 8 both give 7.
    const TileAxis axis{.mode = 1, .mask = 3};
    std::vector<int32_t> indices;
    for (int32_t s = 0; s < 16; ++s) {
        indices.push_back(texel_index(s * 32, axis, false));
    }
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(CoordinateRules, TheOriginIsSubtractedAfterTheShiftAndLeavesTheFilterFraction) {
    const TileAxis axis{.shift = 1, .lo = 6};  // origin 1.5 texels
    // 200 is halved to 100, then 1.5 texels, or 48 units of 1/32, come off. The 52 that remain are
    // texel 1 and fraction 20. A negative result keeps a fraction from 0 to 31: -10 is texel -1
    // with fraction 22.
    EXPECT_EQ(tile_coordinate(200, axis), 100 - 48);
    EXPECT_EQ(tile_coordinate(200, axis) & 31, 20);
    EXPECT_EQ(tile_coordinate(-10, {.lo = 0}) & 31, 22);
}

TEST(CoordinateRules, OwnedTexturesWrapWholeTexels) {
    EXPECT_EQ(wrap_index(3 * 32 + 31, 4), 3);
    EXPECT_EQ(wrap_index(4 * 32, 4), 0);
    EXPECT_EQ(wrap_index(-1, 4), 3);
    // The size need not be a power of two. -129 rounds down to texel -5, which is 1 in a texture 3
    // wide; a remainder taken towards zero would be negative.
    EXPECT_EQ(wrap_index(-4 * 32 - 1, 3), 1);
    EXPECT_EQ(wrap_index(1000, 1), 0);
}

}  // namespace
}  // namespace vorn::gfx
