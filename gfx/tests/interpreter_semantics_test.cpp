// What the interpreter records from lists it accepts: control flow,
// segments, other modes, rectangle edges and state, counts and notes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/tests/support/scene.h"

namespace vorn::gfx::test {
namespace {

using namespace vorn::testing::display_lists;

// Writes short display lists into a memory image, interprets them and compares the resulting
// DrawList with values worked out by hand. A Scene holds the image and the writer of the outermost
// list; called and branched lists go to fixed addresses through their own DisplayListWriter. State
// commands must come before the rectangle that is to carry them, because a rectangle records the
// state in force when it is met. A list has to finish with an end or a branch before it is
// interpreted. Nothing is rasterized here: raster_bounds only turns fixed-point edges into whole
// pixels.
TEST(Interpreter, AnEmptyListKeepsTheImageAndOnlyTheFidelityNote) {
    Scene scene;
    scene.image.put_u32(0x123454, 0xCAFEF00D);
    scene.dl.end();
    const DrawList list = scene.interpret();
    EXPECT_TRUE(list.rects.empty());
    EXPECT_TRUE(list.textures.empty());
    EXPECT_EQ(list.notes, std::vector<std::string>{"D-029: RGB target reference only; hidden coverage and VI are not bit exact"});
    EXPECT_EQ(list.task, 0u);
    EXPECT_EQ(list.vi_field, 0u);
    ASSERT_EQ(list.rdram.size(), MemoryImage::size());
    EXPECT_EQ(std::memcmp(list.rdram.data(), scene.image.data(), MemoryImage::size()), 0);
    // Summing over all opcodes catches a command counted under a wrong opcode, which the check of
    // 0xDF alone would miss.
    uint64_t commands = 0;
    for (uint64_t count : list.op_counts) {
        commands += count;
    }
    EXPECT_EQ(commands, 1u);
    EXPECT_EQ(list.op_counts[0xDF], 1u);
}

TEST(Interpreter, TheAddressIsMaskedToPhysicalAndTheLastWordOfTheImageCanHoldACommand) {
    Scene scene;
    // Commands are 8 bytes, so one at 0x7FFFF8 ends exactly at 0x800000, the end of the image. The
    // outer list needs no end because a branch does not come back.
    scene.dl.branch(direct(0x7FFFF8));
    DisplayListWriter(scene.image, 0x7FFFF8).end();
    EXPECT_NO_THROW(interpret_display_list(scene.image.view(), 0xA0000000 | list_address, {}));
}

TEST(Interpreter, ABranchReturnsToTheCallerOfTheBranchingList) {
    Scene scene;
    primitive_setup(scene);
    scene.dl.call(direct(0x110000)).texture_rectangle(square).end();
    DisplayListWriter called(scene.image, 0x110000);
    // The branch leaves no return address, so the end at 0x120000 returns to the outermost list.
    // The green primitive after the branch is never reached, and the rectangle keeps red.
    called.primitive({255, 0, 0, 255}).branch(direct(0x120000)).primitive({0, 255, 0, 255}).end();
    DisplayListWriter branched(scene.image, 0x120000);
    branched.environment({0, 0, 255, 255}).end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.rects.size(), 1u);
    EXPECT_EQ(list.rects[0].prim, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(list.rects[0].env, (Rgba{0, 0, 255, 255}));
}

TEST(Interpreter, ThirtyTwoNestedCallsReturnInOrder) {
    Scene scene;
    primitive_setup(scene);
    scene.dl.call(direct(0x110000)).texture_rectangle(square).end();
    for (uint32_t k = 0; k < 31; ++k) {
        DisplayListWriter sub(scene.image, 0x110000 + 0x100 * k);
        // The colour is set after the call, so it takes effect while the calls unwind: list 30
        // first, list 0 last.
        sub.call(direct(0x110000 + 0x100 * (k + 1))).primitive({static_cast<int32_t>(k), 0, 0, 0}).end();
    }
    DisplayListWriter(scene.image, 0x110000 + 0x100 * 31).end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.rects.size(), 1u);
    EXPECT_EQ(list.rects[0].prim.r, 0) << "the outermost list's colour is set last";
    // One call from the outermost list and 31 from the lists below it.
    EXPECT_EQ(list.op_counts[0xDE], 32u);
}

TEST(Interpreter, EachSegmentIsSetThroughItsOwnOffset) {
    for (uint32_t k = 0; k < 16; ++k) {
        Scene scene;
        for (uint32_t other = 0; other < 16; ++other) {
            // Distinct bases, 0x400000 plus 0x10000 per segment, make a lookup through a wrong
            // segment show up as a wrong target address.
            scene.dl.segment(other, 0x80000000 | (0x10000 * other + 0x400000));
        }
        scene.dl.segment(k, 0xE0000000 | 0x200000);  // the top bits are dropped
        scene.dl.color_image(segmented(k, 0x40), 320).other_modes(cycle_one, 0).combine(combine_primitive);
        scene.dl.texture_rectangle(square).end();
        const DrawList list = scene.interpret();
        ASSERT_EQ(list.rects.size(), 1u);
        // Base 0x200000 plus offset 0x40.
        EXPECT_EQ(list.rects[0].target.address, 0x200040u) << "segment " << k;
    }
}

TEST(Interpreter, OtherModeUpdatesReplaceTheirField) {
    Scene scene;
    primitive_setup(scene);
    scene.dl.other_mode_l(0, 32, 0xDEADBEEF);
    // The field's shift is 32 - 10 - 2 = 20, so bits 20-21 are cleared and 0xFFFFFF becomes
    // 0xCFFFFF.
    scene.dl.other_modes(0xFFFFFF, 0).other_mode_h(10, 2, 0);  // cycle type one, everything else kept
    // Here the shift is 32 - 16 - 2 = 14, which takes 0xCFFFFF to 0xCF3FFF.
    scene.dl.other_mode_h(16, 2, 0);                           // bits 14-15
    scene.dl.texture_rectangle(square).end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.rects.size(), 1u);
    EXPECT_EQ(list.rects[0].othermode_l, 0u) << "set other modes replaced it afterwards";
    EXPECT_EQ(list.rects[0].othermode_h, 0xCF3FFFu);

    // The first scene overwrites the low word, so it cannot show that the update worked. This one
    // ends with the update, whose field is all 32 bits wide: a mask made by shifting a 32-bit one
    // by 32 would be undefined.
    Scene whole;
    primitive_setup(whole);
    whole.dl.other_mode_l(0, 32, 0xDEADBEEF).texture_rectangle(square).end();
    EXPECT_EQ(whole.interpret().rects.at(0).othermode_l, 0xDEADBEEFu);
}

TEST(Interpreter, ARectangleCarriesTheGraphicsStateAndItsFixedPointFields) {
    Scene scene;
    scene.dl.color_image(direct(framebuffer_address), 64).other_modes(cycle_one | texture_filter, 0x0C184240);
    scene.dl.combine(0xFC121824FF33FFFFull).primitive({1, 2, 3, 4}).environment({5, 6, 7, 8});
    scene.dl.blend({9, 10, 11, 12}).fog({13, 14, 15, 16}).scissor(1, 2, 60, 40);
    // The coordinates all differ, so swapped fields cannot cancel out, and the negative s and dsdx
    // need sign extension.
    scene.dl.texture_rectangle({.tile = 2, .x0 = 3, .y0 = 4, .x1 = 10, .y1 = 12, .s = -1.5, .t = 2.25,
                                .dsdx = -0.5, .dtdy = 2, .flip = true});
    scene.dl.end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.rects.size(), 1u);
    const DrawRect& r = list.rects[0];
    // Edges have two fraction bits: 3 x 4 = 12 and 10 x 4 = 40.
    EXPECT_EQ((std::array{r.ulx, r.uly, r.lrx, r.lry}), (std::array{12, 16, 40, 48}));
    // Texture coordinates have five fraction bits and steps ten: -1.5 x 32 = -48 and -0.5 x 1024 =
    // -512.
    EXPECT_EQ((std::array{r.s, r.t, r.dsdx, r.dtdy}), (std::array{-48, 72, -512, 2048}));
    EXPECT_TRUE(r.flip);
    EXPECT_EQ(r.target, (ColorTarget{framebuffer_address, 64, 0, 2}));
    EXPECT_EQ(r.combine, 0xFC121824FF33FFFFull);
    EXPECT_EQ(r.othermode_h, cycle_one | texture_filter);
    EXPECT_EQ(r.othermode_l, 0x0C184240u);
    EXPECT_EQ(r.prim, (Rgba{1, 2, 3, 4}));
    EXPECT_EQ(r.env, (Rgba{5, 6, 7, 8}));
    EXPECT_EQ(r.blend, (Rgba{9, 10, 11, 12}));
    EXPECT_EQ(r.fog, (Rgba{13, 14, 15, 16}));
    EXPECT_EQ(r.scissor, (std::array{4, 8, 240, 160}));
    EXPECT_EQ(r.scissor_field, 0u);
    // The writer stands after three 8-byte rectangle commands and the 8-byte end, so 32 bytes back
    // is the first command of the rectangle.
    EXPECT_EQ(r.pc, scene.dl.address() - 32);
    // This list loads no texels and sets no tile size, yet a texture that is not owned is recorded
    // for the rectangle, with an extent of 1024 x 256.
    ASSERT_EQ(list.textures.size(), 1u);
    EXPECT_FALSE(list.textures[0].owned);
    EXPECT_EQ(list.textures[0].width, 1024u);
    EXPECT_EQ(list.textures[0].height, 256u);
}

TEST(Interpreter, CopyModeEdgesBecomeExclusiveAndTheStepQuarters) {
    Scene scene;
    scene.dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_copy, 0);
    // In quarter pixels the lower right corner is (23, 7); the recorded edges must be (24, 8). The
    // x step of 4 is 4096 in fixed point and a quarter of it, 1024, is one texel per pixel.
    scene.dl.texture_rectangle({.x0 = 2, .y0 = 1, .x1 = 5.75, .y1 = 1.75, .dsdx = 4, .dtdy = 1});
    scene.dl.texture_rectangle({.x1 = 0.75, .y1 = 0.75, .dsdx = -0.75});
    scene.dl.end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.rects.size(), 2u);
    EXPECT_EQ(list.rects[0].lrx, 24) << "4k + 3 becomes 4k + 4: column 5 is drawn";
    EXPECT_EQ(list.rects[0].lry, 8);
    EXPECT_EQ(list.rects[0].dsdx, 1024);
    EXPECT_EQ(list.rects[0].dtdy, 1024) << "only the x step is quartered";
    EXPECT_EQ(list.rects[1].dsdx, -192) << "-768 / 4, truncating";
    // The adjusted edges are exclusive: 24 / 4 = 6 and 8 / 4 = 2, so columns 2 to 5 of row 1 are
    // covered.
    EXPECT_EQ(raster_bounds(list.rects[0]), (PixelBounds{2, 1, 6, 2}));
}

TEST(Interpreter, OperationCountsIncludeTheFailingCommandAndTheHalfPackets) {
    Scene scene;
    primitive_setup(scene);
    scene.dl.texture_rectangle(square).texture_rectangle(square);
    scene.dl.sync_pipe().sync_pipe().command(0xEB000000, 0).end();
    // The interpreter is kept in a variable because run throws, and the counts gathered up to then
    // are read from it afterwards.
    DisplayListInterpreter interpreter(scene.image.view(), {});
    EXPECT_THROW(interpreter.run(list_address), std::runtime_error);
    const DrawList& list = interpreter.draw_list();
    EXPECT_EQ(list.op_counts[0xEB], 1u) << "the refused command";
    // A texture rectangle takes three commands, 0xE4, 0xE1 and 0xF1, and each is counted under its
    // own opcode.
    EXPECT_EQ(list.op_counts[0xE4], 2u);
    EXPECT_EQ(list.op_counts[0xE1], 2u);
    EXPECT_EQ(list.op_counts[0xF1], 2u);
    EXPECT_EQ(list.op_counts[0xE7], 2u);
    EXPECT_EQ(list.op_counts[0xFF], 1u);
    // The refusal stops the run before the end command is counted.
    EXPECT_EQ(list.op_counts[0xDF], 0u);
}

TEST(Interpreter, NinetyNineThousandNineHundredNinetyNineCommandsAndTheEndAreAccepted) {
    Scene scene;
    for (int i = 0; i < 99999; ++i) {
        scene.dl.sync_pipe();
    }
    scene.dl.end();
    uint64_t served = 0;
    const DrawList list = scene.interpret([&] { ++served; });
    EXPECT_EQ(list.op_counts[0xE7], 99999u);
    EXPECT_EQ(served, 100000u) << "once before every command";
}

TEST(Interpreter, ThePrimitiveCombineSamplesOneOwnedWhiteTexel) {
    Scene scene;
    primitive_setup(scene);
    // The two rectangles name different tiles, but as the combine reads no texel they share one
    // texture, whose tile descriptor stays at its defaults.
    scene.dl.texture_rectangle({.tile = 5, .x1 = 8, .y1 = 8}).texture_rectangle({.x1 = 4, .y1 = 4}).end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.textures.size(), 1u);
    const DrawTexture& white = list.textures[0];
    EXPECT_TRUE(white.owned);
    EXPECT_EQ(white.width, 1u);
    EXPECT_EQ(white.height, 1u);
    EXPECT_EQ(white.payload, std::vector<Rgba>{(Rgba{255, 255, 255, 255})});
    EXPECT_EQ(white.tile, TileDescriptor{});
    EXPECT_EQ(white.tlut_mode, 0u);
    EXPECT_EQ(white.tmem, (std::array<uint8_t, tmem_bytes>{}));
    EXPECT_EQ(list.rects[0].texture, 0u);
    EXPECT_EQ(list.rects[1].texture, 0u);
}

// The image offset is not zero, the frame starts left of the screen, and the frame is larger than
// the image, so offset, sign and extent each affect a result.
BackgroundObject background_object() {
    return {.image_x = 2, .image_y = 1, .image_w = 16, .image_h = 8, .frame_x = -4, .frame_y = 10,
            .frame_w = 40, .frame_h = 30, .image = direct(texture_address)};
}

TEST(Interpreter, ACopyBackgroundForcesCopyModeForItsRectangleOnly) {
    Scene scene;
    BackgroundObject object = background_object();
    object.image_y_orig = 12;  // not looked at in the copy form
    write_background_object(scene.image, object_address, object);
    primitive_setup(scene);
    scene.dl.other_modes(cycle_one | othermode_tlut_ia16, 0x1234).background_copy(direct(object_address));
    scene.dl.texture_rectangle(square).end();
    const DrawList list = scene.interpret();
    ASSERT_EQ(list.rects.size(), 2u);
    const DrawRect& bg = list.rects[0];
    // Only the cycle type is replaced; the palette mode set before the command is kept.
    EXPECT_EQ(bg.othermode_h, cycle_copy | othermode_tlut_ia16);
    EXPECT_EQ(bg.othermode_l, 0x1234u);
    // The copy form fills the whole frame although the image is smaller: (-4 + 40) x 4 = 144 and
    // (10 + 30) x 4 = 160.
    EXPECT_EQ((std::array{bg.ulx, bg.uly, bg.lrx, bg.lry}), (std::array{-16, 40, 144, 160}));
    EXPECT_EQ((std::array{bg.s, bg.t, bg.dsdx, bg.dtdy}), (std::array{64, 32, 1024, 1024}));
    EXPECT_FALSE(bg.flip);
    EXPECT_EQ(list.rects[1].othermode_h, cycle_one | othermode_tlut_ia16) << "the state's own mode is back";
    const DrawTexture& texture = list.textures.at(bg.texture);
    EXPECT_TRUE(texture.owned);
    EXPECT_EQ(texture.width, 16u);
    EXPECT_EQ(texture.height, 8u);
    EXPECT_EQ(texture.tile, (TileDescriptor{.format = 0, .size = 2}));
}

// The rectangle of a one-cycle background command for the object.
DrawRect one_cycle_background(const BackgroundObject& object) {
    Scene scene;
    write_background_object(scene.image, object_address, object);
    primitive_setup(scene);
    scene.dl.background(direct(object_address)).end();
    const DrawList list = scene.interpret();
    // An ASSERT cannot be used in a function that returns a value. If the list is empty, at(0)
    // throws instead of reading past the end.
    EXPECT_EQ(list.rects.size(), 1u);
    return list.rects.at(0);
}

TEST(Interpreter, AOneCycleBackgroundShowsTheScaledImageWithinItsFrame) {
    struct Case {
        double scale;
        int32_t lrx;
    };
    // The image is 16 x 8 texels; the frame 40 x 30 pixels from (-4, 10).
    for (const Case& c : {Case{1, -16 + 60}, Case{0.25, -16 + 160}, Case{2, -16 + 28}, Case{16, -16 + 0}}) {
        BackgroundObject object = background_object();
        object.scale_w = c.scale;
        object.scale_h = 0.5;
        const DrawRect bg = one_cycle_background(object);
        // At scale 2 the 64 quarter pixels of the image shrink to 32, and (32 - 1) & ~3 = 28. At
        // 0.25 they grow to 256, giving 252, which the frame width of 160 limits.
        EXPECT_EQ(bg.lrx, c.lrx) << "scale " << c.scale;
        EXPECT_EQ(bg.lry, 40 + 60) << "(32 x 1024 / 512 - 1) & ~3 = 60";
        EXPECT_EQ(bg.dsdx, static_cast<int32_t>(std::lround(c.scale * 1024)));
        EXPECT_EQ(bg.othermode_h, cycle_one);
    }
}

TEST(Interpreter, ABackgroundScaledBeyondItsImageIsEmpty) {
    // One texel (4 in 10.2) x 1024 / 8192 is 0: the shown extent, 0 - 1
    // rounded down to whole pixels, is below zero and shows nothing.
    BackgroundObject object = background_object();
    object.image_w = 1;
    object.scale_w = 8;
    const DrawRect bg = one_cycle_background(object);
    // The extent of -4 counts as zero, so the edges meet at -16 and lrx does not fall to the left
    // of ulx.
    EXPECT_EQ(bg.lrx, bg.ulx);
    EXPECT_TRUE(raster_bounds(bg).empty());
}

}  // namespace
}  // namespace vorn::gfx::test
