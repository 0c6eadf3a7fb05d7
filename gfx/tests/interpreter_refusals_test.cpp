// Every refusal of the display-list interpreter, with its exact text: the
// program counter and words of the refused command where the refusal names
// them, the plain message for texel and load errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gfx/tests/support/scene.h"

namespace vorn::gfx::test {
namespace {

using namespace vorn::testing::display_lists;

// Drives the interpreter with one small display list per case and compares the whole text of the
// refusal. A case's arrange function writes commands, and the objects they point to, into a fresh
// scene; one shared test then interprets the scene under the case's rectangle budget. Commands
// take 8 bytes each from 0x100000 on, so in a list without jumps the program counter in a message
// also fixes how many commands came before: 0x100010 is the third. A helper that gains or loses a
// setup command therefore changes the expected text of the cases built on it.
struct RefusalCase {
    const char* name;
    std::function<void(Scene&)> arrange;
    const char* message;
    uint32_t rectangle_budget = 100000;
};

// googletest finds this through argument-dependent lookup, so it must stay in the namespace of
// RefusalCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// The words in the text are part of the contract. Some refusals quote the command, others give two
// zeros even though the command is not zero: a rectangle without a colour target reports 0 0,
// while one with a fractional edge reports its own e4 word.
TEST_P(Refusal, NamesTheCommand) {
    Scene scene;
    GetParam().arrange(scene);
    InterpreterSeams seams;
    // Passing the limit as a seam lets the budget case reach it with three rectangles instead of
    // 100001.
    seams.rectangle_budget = GetParam().rectangle_budget;
    EXPECT_EQ(scene.refusal(seams), GetParam().message);
}

// googletest appends this to the test's name, so case names must be unique within a suite and hold
// only letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; }

// Addresses are checked where they are used. In the overflow case the segment command at 0x100000
// passes, and the texture image at 0x100008 is refused because 0x1FFFFFFF + 1 leaves the range. An
// unset segment counts as base zero, so the call lands on 0x10. A branch to 0x800000, the first
// byte after 8 MiB, is reported at its destination and not at the branch; so is 0x100104, which is
// a multiple of 4 but not of 8.
INSTANTIATE_TEST_SUITE_P(
    Addressing, Refusal,
    ::testing::Values(
        RefusalCase{"SegmentedAddressAboveTheLimit",
                    [](Scene& s) { s.dl.texture_image(0, 2, 8, 0x10000000); },
                    "Invalid segmented address at PC 0x100000 words 0 0"},
        RefusalCase{"SegmentBasePlusOffsetOverflows",
                    [](Scene& s) { s.dl.segment(1, 0x1FFFFFFF).texture_image(0, 2, 8, segmented(1, 1)); },
                    "Segment address overflow at PC 0x100008 words 0 0"},
        RefusalCase{"UnsetSegmentResolvesFromZero", [](Scene& s) { s.dl.call(segmented(3, 0x10)); },
                    "Unsupported GBI operation at PC 0x10 words 0 0"},
        RefusalCase{"BranchPastTheImage", [](Scene& s) { s.dl.branch(direct(0x800000)); },
                    "RDRAM range exceeds snapshot at PC 0x800000 words 0 0"},
        RefusalCase{"RectangleStraddlesTheImageEnd",
                    [](Scene& s) {
                        // A texture rectangle is three commands, 24 bytes. From 0x7FFFF0 the first
                        // two fit, and the third would start at 0x800000, just outside the image.
                        s.dl.branch(direct(0x7FFFF0));
                        // Only the opcode word has to be written: the range is refused before the
                        // half packets' contents matter.
                        s.image.put_u32(0x7FFFF0, 0xE4020020);
                    },
                    "RDRAM range exceeds snapshot at PC 0x7ffff0 words 0 0"},
        RefusalCase{"MisalignedBranch", [](Scene& s) { s.dl.branch(direct(0x100104)); },
                    "Misaligned display-list PC at PC 0x100104 words 0 0"}),
    case_name);

// Half packets are refused when met outside a rectangle, and by different messages: E1 as a GBI
// operation, F1 as an RDP one. The MOVEWORD cases use index 6, the segment table, with byte
// offsets of 4 per segment: offset 6 falls between two entries, and 0x40 / 4 = 16 is one past the
// last segment, 15.
INSTANTIATE_TEST_SUITE_P(
    ControlFlow, Refusal,
    ::testing::Values(
        RefusalCase{"ThirtyThirdNestedCall",
                    [](Scene& s) {
                        // This call is the first level; the 32 lists below each add one more, 33
                        // in all.
                        s.dl.call(direct(0x110000));
                        // List k sits at 0x110000 + 0x100 * k, so the call that goes too deep is
                        // the one in list 31, at 0x111F00, as the message says.
                        for (uint32_t k = 0; k < 32; ++k) {
                            DisplayListWriter sub(s.image, 0x110000 + 0x100 * k);
                            sub.call(direct(0x110000 + 0x100 * (k + 1))).end();
                        }
                        // Ends the innermost list, which would make the whole chain valid if the
                        // stack were one deeper.
                        DisplayListWriter(s.image, 0x110000 + 0x100 * 32).end();
                    },
                    "Display-list stack exceeds 32 at PC 0x111f00 words 0 0"},
        RefusalCase{"HundredThousandCommandsBeforeTheEnd",
                    [](Scene& s) {
                        // The refusal names the last of these commands, 0x100000 + 99999 * 8 =
                        // 0x1C34F8, and not the end command that follows at 0x1C3500. A list thus
                        // has to end before its 100000th command is used up.
                        for (int i = 0; i < 100000; ++i) {
                            s.dl.sync_pipe();
                        }
                        s.dl.end();
                    },
                    "Display-list instruction budget exceeded at PC 0x1c34f8 words 0 0"},
        RefusalCase{"InvalidPushFlag", [](Scene& s) { s.dl.command(0xDE020000, direct(0x100100)); },
                    "Invalid DL push flag at PC 0x100000 words de020000 80100100"},
        RefusalCase{"UnknownCommand", [](Scene& s) { s.dl.command(0x01020304, 0x05060708); },
                    "Unsupported GBI operation at PC 0x100000 words 1020304 5060708"},
        RefusalCase{"LoneFirstHalfPacket", [](Scene& s) { s.dl.command(0xE1000000, 0x1234); },
                    "Unsupported GBI operation at PC 0x100000 words e1000000 1234"},
        RefusalCase{"LoneSecondHalfPacket", [](Scene& s) { s.dl.command(0xF1000000, 0x1234); },
                    "Unsupported RDP operation at PC 0x100000 words f1000000 1234"},
        RefusalCase{"UnsupportedRdpCommand", [](Scene& s) { s.dl.sync_full().command(0xEE000000, 0xFFFF0000); },
                    "Unsupported RDP operation at PC 0x100008 words ee000000 ffff0000"},
        RefusalCase{"MoveWordOfAnotherIndex", [](Scene& s) { s.dl.command(0xDB020000, 7); },
                    "Unobserved MOVEWORD at PC 0x100000 words db020000 7"},
        RefusalCase{"MoveWordUnalignedOffset", [](Scene& s) { s.dl.command(0xDB060006, 7); },
                    "Unobserved MOVEWORD at PC 0x100000 words db060006 7"},
        RefusalCase{"SegmentSixteen", [](Scene& s) { s.dl.command(0xDB060040, 7); },
                    "Invalid segment index at PC 0x100000 words db060040 7"}),
    case_name);

// The low byte holds the field's length less one and the byte above it the first bit. Each case
// passes the 32-bit word by exactly one: length 0x20 + 1 = 33 from bit 0, then 1 + 32 = 33, then
// 31 + 2 = 33.
INSTANTIATE_TEST_SUITE_P(
    OtherModes, Refusal,
    ::testing::Values(RefusalCase{"LengthAbove32", [](Scene& s) { s.dl.command(0xE2000020, 0); },
                                  "Invalid othermode mask at PC 0x100000 words e2000020 0"},
                      RefusalCase{"FullWordFromBitOne", [](Scene& s) { s.dl.other_mode_h(1, 32, 5); },
                                  "Invalid othermode mask at PC 0x100000 words e300011f 5"},
                      RefusalCase{"FieldPastTheLastBit", [](Scene& s) { s.dl.other_mode_l(31, 2, 0); },
                                  "Invalid othermode mask at PC 0x100000 words e2001f01 0"}),
    case_name);

// Edges are packed as 12-bit quarter pixels, so 8 becomes 0x020 and 7.75 becomes 0x01F. When half
// packets are missing or swapped, the program counter stays on the rectangle but the two words
// quoted are the first words of the two commands after it.
INSTANTIATE_TEST_SUITE_P(
    TextureRectangles, Refusal,
    ::testing::Values(
        RefusalCase{"SecondHalfPacketMissing",
                    [](Scene& s) { s.dl.command(0xE4020020, 0).command(0xE1000000, 0).command(0xE9000000, 0); },
                    "Missing rectangle half packets at PC 0x100000 words e1000000 e9000000"},
        RefusalCase{"HalfPacketsSwapped",
                    [](Scene& s) { s.dl.command(0xE5020020, 0).command(0xF1000000, 0).command(0xE1000000, 0); },
                    "Missing rectangle half packets at PC 0x100000 words f1000000 e1000000"},
        RefusalCase{"ThreeQuarterEdgeInOneCycle",
                    [](Scene& s) {
                        // primitive_setup writes three commands, which puts the rectangle at
                        // 0x100018. The right edge 8.75 is 35 quarters, the 023 in e4023020.
                        primitive_setup(s);
                        s.dl.texture_rectangle({.x1 = 8.75, .y1 = 8});
                    },
                    "Unobserved fractional rectangle edges at PC 0x100018 words e4023020 0"},
        RefusalCase{"FractionalUpperLeft",
                    [](Scene& s) {
                        primitive_setup(s);
                        // Here only the left edge is off the pixel grid: 0.5 is 2 quarters, which
                        // shows as 2000 in the second word.
                        s.dl.texture_rectangle({.x0 = 0.5, .x1 = 8, .y1 = 8});
                    },
                    "Unobserved fractional rectangle edges at PC 0x100018 words e4020020 2000"},
        RefusalCase{"WholeEdgeInCopyMode",
                    [](Scene& s) {
                        // The same square that the budget case draws after primitive_setup is
                        // refused in COPY mode, where its whole right and lower edges are what
                        // does not fit.
                        s.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_copy, 0);
                        s.dl.texture_rectangle(square);
                    },
                    "Unobserved fractional rectangle edges at PC 0x100010 words e4020020 0"},
        RefusalCase{"FractionalUpperLeftInCopyMode",
                    [](Scene& s) {
                        s.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_copy, 0);
                        // The right and lower edges are 7.75 here, unlike the whole edges of the
                        // case before, to leave the upper edge as the cause: 1.75 is 7 quarters,
                        // the second word of the message.
                        s.dl.texture_rectangle({.y0 = 1.75, .x1 = 7.75, .y1 = 7.75});
                    },
                    "Unobserved fractional rectangle edges at PC 0x100010 words e401f01f 7"},
        RefusalCase{"TwoCycle",
                    [](Scene& s) {
                        s.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_two, 0);
                        s.dl.texture_rectangle(square);
                    },
                    "Unobserved cycle mode at PC 0x100010 words e4020020 0"},
        RefusalCase{"Fill",
                    [](Scene& s) {
                        s.dl.color_image(direct(framebuffer_address), 320).other_mode_h(10, 2, cycle_fill);
                        s.dl.texture_rectangle({.tile = 3, .x1 = 8, .y1 = 8});
                    },
                    "Unobserved cycle mode at PC 0x100010 words e4020020 3000000"},
        RefusalCase{"UnsetColourTarget",
                    [](Scene& s) {
                        s.dl.other_modes(cycle_one, 0).combine(combine_primitive).texture_rectangle(square);
                    },
                    "Unsupported or unset color target at PC 0x100010 words 0 0"},
        RefusalCase{"ThirtyTwoBitColourTarget",
                    [](Scene& s) {
                        // The last argument is the pixel size code; 3 stands for 32 bits. The
                        // target is refused when a rectangle uses it, at 0x100018, and not when it
                        // is set at 0x100000.
                        s.dl.color_image(direct(framebuffer_address), 320, 0, 3).other_modes(cycle_one, 0);
                        s.dl.combine(combine_primitive).texture_rectangle(square);
                    },
                    "Unsupported or unset color target at PC 0x100018 words 0 0"},
        RefusalCase{"InterlacedScissor",
                    [](Scene& s) {
                        primitive_setup(s);
                        // The scissor command at 0x100018 is accepted with its interlace field;
                        // the refusal comes from the rectangle after it, at 0x100020.
                        s.dl.scissor(0, 0, 320, 240, 2).texture_rectangle(square);
                    },
                    "Interlaced RDP scissor requires new evidence at PC 0x100020 words 0 0"},
        RefusalCase{"RectangleBudget",
                    [](Scene& s) {
                        primitive_setup(s);
                        // With a budget of 2 the first two rectangles pass. Each takes 24 bytes,
                        // so the third starts at 0x100018 + 2 * 0x18 = 0x100048.
                        s.dl.texture_rectangle(square).texture_rectangle(square).texture_rectangle(square).end();
                    },
                    "Rectangle budget exceeded at PC 0x100048 words 0 0", 2}),
    case_name);

// A background command after a colour image and the given other modes.
std::function<void(Scene&)> background(BackgroundObject object, uint32_t othermode_h = cycle_one,
                                       bool copy = false) {
    // Captures by value, because the arrange function runs long after this call and its parameters
    // are gone.
    return [=](Scene& s) {
        write_background_object(s.image, object_address, object);
        // Two commands come first, so the background itself is at 0x100010 in the messages.
        s.dl.color_image(direct(framebuffer_address), 320).other_modes(othermode_h, 0);
        if (copy) {
            s.dl.background_copy(direct(object_address));
        } else {
            s.dl.background(direct(object_address));
        }
        s.dl.end();
    };
}

// A background meant to pass every check, so that a case which changes one field is refused for
// that field alone.
BackgroundObject plain_background() {
    return {.image_w = 16, .image_h = 8, .frame_w = 16, .frame_h = 8, .image = direct(texture_address)};
}

// Works on its own copy and returns it, so one case's change cannot reach another's object.
BackgroundObject with(BackgroundObject object, const std::function<void(BackgroundObject&)>& change) {
    change(object);
    return object;
}

// A palette-object load; its 16 entries come from texture_address.
std::function<void(Scene&)> palette_object(PaletteObject object) {
    // The object is captured by value for the same reason as in background(). No setup command
    // precedes the load, hence 0x100000 in these messages.
    return [=](Scene& s) {
        write_palette_object(s.image, object_address, object);
        s.dl.palette_object(direct(object_address)).end();
    };
}

// Ranges are tested close to the limit. Two palette entries from 0x7FFFFE need 4 bytes where 2
// remain; 16 x 8 texels of two bytes from 0x7FFF08 end at 0x800008, 8 bytes too far. Palettes
// belong at TMEM word 256 or above, so head 255 fails by one. Four-bit palette 16 starts at entry
// 16 * 16 = 256, just past the table; that case also switches a TLUT mode on, or it would stop at
// the missing palette type as the colour-indexed case before it does.
INSTANTIATE_TEST_SUITE_P(
    Objects, Refusal,
    ::testing::Values(
        RefusalCase{"PaletteObjectOfAnotherType", palette_object({.type = 0x31, .image = direct(texture_address)}),
                    "Unobserved S2DEX object texture type at PC 0x100000 words 31 0"},
        RefusalCase{"PaletteStateId", palette_object({.image = direct(texture_address), .state_id = 2}),
                    "Invalid S2DEX texture state id at PC 0x100000 words 0 0"},
        RefusalCase{"PaletteObjectPastTheImage", [](Scene& s) { s.dl.palette_object(direct(0x7FFFF0)); },
                    "RDRAM range exceeds snapshot at PC 0x100000 words 0 0"},
        RefusalCase{"PaletteSourcePastTheImage", palette_object({.image = direct(0x7FFFFE), .count = 2}),
                    "RDRAM range exceeds snapshot at PC 0x100000 words 0 0"},
        RefusalCase{"PaletteSourceBadlySegmented", palette_object({.image = 0x10000000}),
                    "Invalid segmented address at PC 0x100000 words 0 0"},
        RefusalCase{"PaletteHeadInTheTextureHalf", palette_object({.image = direct(texture_address), .head = 255}),
                    "Invalid TLUT load"},
        RefusalCase{"BackgroundFormat", background(with(plain_background(), [](auto& o) { o.format = 2; })),
                    "Unsupported S2DEX background format/size at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundSize", background(with(plain_background(), [](auto& o) { o.size = 1; })),
                    "Unsupported S2DEX background format/size at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundWidthZero", background(with(plain_background(), [](auto& o) { o.image_w = 0; })),
                    "Invalid S2DEX background dimensions at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundHeight1025", background(with(plain_background(), [](auto& o) { o.image_h = 1025; })),
                    "Invalid S2DEX background dimensions at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundLoadMethod",
                    background(with(plain_background(), [](auto& o) { o.load_method = 0xFFF0; })),
                    "Unobserved background load method at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundFlip", background(with(plain_background(), [](auto& o) { o.flip = 1; })),
                    "Unobserved background flip flags at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundImageYorig",
                    background(with(plain_background(), [](auto& o) { o.image_y_orig = 4; })),
                    "Unobserved background imageYorig phase at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundFractionalFrameX",
                    background(with(plain_background(), [](auto& o) { o.frame_x = 0.5; })),
                    "Unobserved fractional S2DEX frame edges at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundFractionalFrameHeight",
                    background(with(plain_background(), [](auto& o) { o.frame_h = 7.25; }), cycle_one, true),
                    "Unobserved fractional S2DEX frame edges at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundZeroScale", background(with(plain_background(), [](auto& o) { o.scale_h = 0; })),
                    "Zero background scale at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundImagePastTheImage",
                    background(with(plain_background(), [](auto& o) { o.image = direct(0x7FFF08); })),
                    "RDRAM range exceeds snapshot at PC 0x100010 words 0 0"},
        RefusalCase{"BackgroundImageBadlySegmented",
                    background(with(plain_background(), [](auto& o) { o.image = segmented(16, 0); })),
                    "Invalid segmented address at PC 0x100010 words 0 0"},
        RefusalCase{"ColourIndexedBackgroundWithoutPalette",
                    background(with(plain_background(), [](auto& o) { o.format = 2, o.size = 1; })),
                    "Invalid CI background TLUT"},
        RefusalCase{"FourBitBackgroundPastTheLastPalette",
                    background(with(plain_background(), [](auto& o) { o.format = 2, o.size = 0, o.palette = 16; }),
                               othermode_tlut_rgba16),
                    "TLUT index exceeds 256"},
        RefusalCase{"BackgroundWithoutColourTarget",
                    [](Scene& s) {
                        write_background_object(s.image, object_address, plain_background());
                        // No colour image comes before this command, so it is the first of the
                        // list and is refused at 0x100000.
                        s.dl.background_copy(direct(object_address)).end();
                    },
                    "Unsupported or unset color target at PC 0x100000 words 0 0"}),
    case_name);

// A texture image of the given size and width at `address`, and tile 7 at TMEM word `tmem`.
void load_setup(Scene& s, uint32_t size, uint32_t width, uint32_t address, uint32_t tmem = 0) {
    // Writes two commands, which puts the load that follows at 0x100010.
    s.dl.texture_image(0, size, width, direct(address)).set_tile({.tile = 7, .size = size, .tmem = tmem});
}

// Limits are given in texels and packed as quarters. Errors in the load's coordinates or source
// range carry the program counter and words, while an unusable palette destination or image size,
// or a missing texture image, gives the plain message.
INSTANTIATE_TEST_SUITE_P(
    Loads, Refusal,
    ::testing::Values(
        RefusalCase{"ReversedLoadTileLimits",
                    [](Scene& s) {
                        load_setup(s, 2, 16, texture_address);
                        // The left limit 8 is packed as 0x020 and the right limit 4 as 0x010, so
                        // the range runs backwards.
                        s.dl.load_tile(7, 8, 0, 4, 0);
                    },
                    "Reversed LOADTILE limits at PC 0x100010 words f4020000 7010000"},
        RefusalCase{"LoadTileSourcePastTheImage",
                    [](Scene& s) {
                        // Rows are 64 texels of two bytes, 128 bytes. Only 0x100 bytes are left
                        // from here, room for two of the eight rows loaded.
                        load_setup(s, 2, 64, 0x7FFF00);
                        s.dl.load_tile(7, 0, 0, 63, 7);
                    },
                    "LOADTILE source exceeds snapshot at PC 0x100010 words f4000000 70fc01c"},
        RefusalCase{"LoadTileWithoutTextureImage",
                    [](Scene& s) { s.dl.set_tile({.tile = 7}).load_tile(7, 0, 0, 3, 0); }, "Invalid LOADTILE bounds"},
        RefusalCase{"ReversedPaletteLimits",
                    [](Scene& s) {
                        load_setup(s, 2, 1, texture_address, 256);
                        // Written as raw words: first entry 0x008 / 4 = 2, last entry 0x004 / 4 =
                        // 1.
                        s.dl.command(0xF0008000, 0x07004000);
                    },
                    "Reversed LOADTLUT limits at PC 0x100010 words f0008000 7004000"},
        RefusalCase{"MultiRowPalette",
                    [](Scene& s) {
                        load_setup(s, 2, 1, texture_address, 256);
                        // The lower limit is 0x004 / 4 = 1 while the upper is 0, so the load spans
                        // two rows; its 16 entries per row would be in order otherwise.
                        s.dl.command(0xF0000000, 0x0703C004);
                    },
                    "Multi-row LOADTLUT crashes the RDP pipeline at PC 0x100010 words f0000000 703c004"},
        RefusalCase{"PaletteOf257Entries",
                    [](Scene& s) {
                        load_setup(s, 2, 1, texture_address, 256);
                        // One entry more than the table holds: the last index is 256, packed as
                        // 0x400.
                        s.dl.load_palette(7, 0, 257);
                    },
                    "LOADTLUT exceeds 256 entries at PC 0x100010 words f0000000 7400000"},
        RefusalCase{"PaletteSourcePastTheImage",
                    [](Scene& s) {
                        // Sixteen entries need 32 bytes and 8 remain before the end of the image.
                        load_setup(s, 2, 1, 0x7FFFF8, 256);
                        s.dl.load_palette(7, 0, 16);
                    },
                    "RDRAM range exceeds snapshot at PC 0x100010 words 0 0"},
        RefusalCase{"PaletteIntoTheTextureHalf",
                    [](Scene& s) {
                        // Word 255 is the last of the lower half of TMEM, one short of where
                        // palettes may begin.
                        load_setup(s, 2, 1, texture_address, 255);
                        s.dl.load_palette(7, 0, 16);
                    },
                    "Invalid TLUT load"},
        RefusalCase{"PaletteFromEightBitImage",
                    [](Scene& s) {
                        // The destination is valid here; the image's size code 1, 8-bit texels, is
                        // what a palette load refuses.
                        load_setup(s, 1, 1, texture_address, 256);
                        s.dl.load_palette(7, 0, 16);
                    },
                    "Invalid TLUT load"}),
    case_name);

// This plain test shares its name with the parameterised suite without a clash, because those
// suites carry a prefix such as Addressing/Refusal.
TEST(Refusal, AnImageOneByteShortIsRefusedBeforeTheFirstCommand) {
    Scene scene;
    scene.dl.end();
    bool served = false;
    try {
        // Calls the interpreter directly to pass a shortened length. The list itself is valid and
        // ends at once, so the size alone can cause the refusal.
        interpret_display_list({scene.image.data(), MemoryImage::size() - 1}, list_address, [&] { served = true; });
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        // There is no program counter in this text, since no command has been read yet.
        EXPECT_STREQ(error.what(), "Expected canonical 8 MiB RDRAM");
    }
    // Shows that the size is checked before the service callback is first run.
    EXPECT_FALSE(served);
}

}  // namespace
}  // namespace vorn::gfx::test
