/*
 * Checks the pending VI state that the setters build up and the register image computed from it.
 * The tests change the state through set_vi_mode and the other setters, take a copy with
 * next_vi_state, and in the image tests pass that copy to compute_vi_image with a field number.
 * The state is shared between calls, so edits add up until a new mode is set. Scales and control
 * words start from the mode, so tests that expect them set one first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "guestos/vi.h"
#include "testing/hooks/test_host.h"
#include "testing/kit/guest_test_kit.h"

namespace {

namespace host = vorn::testing::host;
using namespace guestos;

constexpr uint32_t mode_address = 0x80300000;

class ViStateTest : public vorn::testing::GuestTest {
protected:
    void SetUp() override {
        host::reset();
        GuestViMode mode = default_vi_mode;
        mode.control = 0x00003200;
        mode.x_scale = 0x00000200;
        // The two fields get different scales so that the image tests can tell which field's block
        // was used.
        mode.fields[0].y_scale = 0x00000400;
        mode.fields[1].y_scale = 0x00000800;
        std::memcpy(vrt::guest_pointer(rdram, mode_address), &mode, sizeof(mode));
    }
};

// Compares the state before and after rejected calls, to show that a setter that throws has
// changed none of these fields.
void expect_same(const ViState& a, const ViState& b) {
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.update_flags, b.update_flags);
    EXPECT_EQ(a.control, b.control);
    EXPECT_EQ(a.x_scale_register, b.x_scale_register);
    EXPECT_EQ(a.x_scale, b.x_scale);
    EXPECT_EQ(a.y_scale, b.y_scale);
}

TEST_F(ViStateTest, SetModeTakesItsControlAndClearsTheOtherFlags) {
    set_vi_black(true);
    set_vi_y_scale_zero(true);
    set_vi_mode(rdram, mode_address);
    const ViState next = next_vi_state();
    // The state points at the record in guest memory rather than at a copy of it.
    EXPECT_EQ(next.mode, reinterpret_cast<const GuestViMode*>(vrt::guest_pointer(rdram, mode_address)));
    EXPECT_EQ(next.control, 0x3200u);
    EXPECT_EQ(next.update_flags, vi_mode_set);
}

TEST_F(ViStateTest, EnsureModeOnlyWithoutAMode) {
    ensure_vi_mode();
    ViState next = next_vi_state();
    EXPECT_EQ(next.mode, &default_vi_mode);
    EXPECT_EQ(next.control, 0x311Eu);
    EXPECT_EQ(next.framebuffer, 0x80000000u);
    EXPECT_EQ(next.update_flags, vi_black);

    set_vi_mode(rdram, mode_address);
    // With a mode present this must do nothing: falling back again would bring back control 0x311E
    // and the black flag.
    ensure_vi_mode();
    next = next_vi_state();
    EXPECT_EQ(next.control, 0x3200u);
    EXPECT_EQ(next.update_flags, vi_mode_set);
}

TEST_F(ViStateTest, SwapCallsTheHostFirstThenRecordsTheFramebuffer) {
    swap_framebuffer(rdram, 0x80380000);
    ASSERT_EQ(host::vi_swaps().size(), 1u);
    EXPECT_EQ(host::vi_swaps()[0].framebuffer, 0x80380000u);
    EXPECT_EQ(host::vi_swaps()[0].rdram, rdram);
    EXPECT_EQ(get_next_framebuffer(), 0x80380000u);
    EXPECT_EQ(get_current_framebuffer(), 0u);  // latched only by a tick
    EXPECT_TRUE(next_vi_state().update_flags & vi_framebuffer_swapped);
}

TEST_F(ViStateTest, FeatureBitsEditTheControlWordInOrder) {
    set_vi_features(0x80);  // without a mode: nothing to restore, no failure
    EXPECT_EQ(next_vi_state().control, 0u);

    // The mode's control word is 0x3200: anti-alias bits 0x200.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x01, 0x3208}, {0x04, 0x3204}, {0x10, 0x3210}, {0x40, 0x13000},
        {0x03, 0x3200},  // set, then cleared
        {0x0C, 0x3200}, {0x30, 0x3200},
        {0xC0, 0x3200},  // 0x40 drops the anti-alias bits, 0x80 restores them from the mode
        {0x80, 0x3200}, {0x55, 0x1301C},
    };
    // In each pair of bits the lower one is applied first and the higher one undoes it. 0x55 holds
    // only lower ones: 0x3200 gains 0x08, 0x04 and 0x10 to make 0x321C, then 0x40 drops 0x200 and
    // adds 0x10000, giving 0x1301C.
    for (const auto& [features, control] : cases) {
        // Puts the control word back to 0x3200, since edits from the previous case would otherwise
        // remain.
        set_vi_mode(rdram, mode_address);
        set_vi_features(features);
        EXPECT_EQ(next_vi_state().control, control) << std::hex << features;
    }
    set_vi_mode(rdram, mode_address);
    // Separate calls add up: 0x05 gives 0x320C, then 0x02 clears only 0x08 and leaves 0x3204.
    set_vi_features(0x05);
    set_vi_features(0x02);
    EXPECT_EQ(next_vi_state().control, 0x3204u);
}

TEST_F(ViStateTest, XScaleNeedsAModeAndAUsableFactor) {
    const ViState empty = next_vi_state();
    // The register value is the mode's x scale times the factor, so without a mode there is
    // nothing to multiply.
    EXPECT_THROW(set_vi_x_scale(1.0f), std::logic_error);
    expect_same(next_vi_state(), empty);

    set_vi_mode(rdram, mode_address);
    const ViState before = next_vi_state();
    for (float bad : {-1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        EXPECT_THROW(set_vi_x_scale(bad), std::invalid_argument) << bad;
        EXPECT_THROW(set_vi_y_scale(bad), std::invalid_argument) << bad;
    }
    // The factor is finite and positive, so it passes the checks above, but 0x200 times 1e30 does
    // not fit the 32-bit register. The y setter accepts the same factor, as the flag rules below
    // show.
    EXPECT_THROW(set_vi_x_scale(1e30f), std::out_of_range);
    expect_same(next_vi_state(), before);

    set_vi_x_scale(1.5f);
    const ViState after = next_vi_state();
    EXPECT_EQ(after.x_scale_register, 0x300u);  // 0x200 x 1.5
    EXPECT_EQ(after.update_flags, vi_mode_set | vi_x_scale_set);
}

TEST_F(ViStateTest, ImageFromTheNextState) {
    set_vi_mode(rdram, mode_address);
    swap_framebuffer(rdram, 0x80380000);
    // Not const, because compute_vi_image also writes the y scale it used back into the state.
    ViState state = next_vi_state();
    const ViRegisters image = compute_vi_image(state, 1);
    const GuestViMode& mode = *state.mode;
    EXPECT_EQ(image.control, 0x3200u);
    // The guest address 0x80380000 loses its top bit to become 0x00380000, then the field's own
    // offset is added.
    EXPECT_EQ(image.origin, 0x00380000u + mode.fields[1].origin);
    EXPECT_EQ(image.width, mode.width);
    EXPECT_EQ(image.v_intr, mode.fields[1].v_intr);
    EXPECT_EQ(image.v_current, 0u);
    EXPECT_EQ(image.burst, mode.burst);
    EXPECT_EQ(image.v_sync, mode.v_sync);
    EXPECT_EQ(image.h_sync, mode.h_sync);
    EXPECT_EQ(image.leap, mode.leap);
    EXPECT_EQ(image.h_start, mode.h_start);
    EXPECT_EQ(image.v_start, mode.fields[1].v_start);
    EXPECT_EQ(image.v_burst, mode.fields[1].v_burst);
    EXPECT_EQ(image.x_scale, 0x200u);
    EXPECT_EQ(image.y_scale, 0x800u);  // field 1's block
    EXPECT_EQ(state.y_scale_register, 0x800u);
}

TEST_F(ViStateTest, ImageFlagRules) {
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the edits cannot reach
        // rdram and the loop sets the mode for them.
        void (*edit)();
        uint32_t h_start;
        uint32_t x_scale;
        uint32_t y_scale;
    };
    // SetUp leaves h_start as the default mode has it, so this is the value when not black.
    const uint32_t h_start = default_vi_mode.h_start;
    // Field 0 starts from y scale 0x400: a factor of 0.25 gives 0x100, and 8 gives 0x2000, which
    // is not cut to 12 bits. A product beyond 32 bits falls back to the mode's 0x400 instead of
    // throwing.
    const Case cases[] = {
        {"plain", [] {}, h_start, 0x200, 0x400},
        {"black", [] { set_vi_black(true); }, 0, 0x200, 0x400},
        {"black cleared", [] { set_vi_black(true); set_vi_black(false); }, h_start, 0x200, 0x400},
        {"y zero", [] { set_vi_y_scale_zero(true); }, h_start, 0x200, 0},
        {"x scaled", [] { set_vi_x_scale(0.5f); }, h_start, 0x100, 0x400},
        {"y scaled", [] { set_vi_y_scale(0.25f); }, h_start, 0x200, 0x100},
        {"y scaled past 12 bits", [] { set_vi_y_scale(8.0f); }, h_start, 0x200, 0x2000},
        {"y scaled beyond 32 bits", [] { set_vi_y_scale(1e30f); }, h_start, 0x200, 0x400},
    };
    for (const Case& c : cases) {
        // Setting the mode drops the flags and factors of the previous case, so the cases do not
        // depend on their order.
        set_vi_mode(rdram, mode_address);
        c.edit();
        ViState state = next_vi_state();
        const ViRegisters image = compute_vi_image(state, 0);
        EXPECT_EQ(image.h_start, c.h_start) << c.name;
        EXPECT_EQ(image.x_scale, c.x_scale) << c.name;
        EXPECT_EQ(image.y_scale, c.y_scale) << c.name;
        // The state's register holds the mode's 0x200 even in cases that set no x factor.
        EXPECT_EQ(state.x_scale_register, c.x_scale) << c.name;
    }
}

}  // namespace
