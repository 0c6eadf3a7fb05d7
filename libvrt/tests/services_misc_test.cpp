// The status register and the fatal entries that generated code calls.
#include <gtest/gtest.h>

#include "libvrt/src/services_misc.h"
#include "testing/kit/guest_test_kit.h"

namespace {

// Turns a byte offset in the context into an address, so the tests can pin the exact place f_odd
// points to.
const uint8_t* byte_of(const vrt_context& ctx, size_t offset) { return reinterpret_cast<const uint8_t*>(&ctx) + offset; }

// On MIPS, a clear FR bit makes the odd single registers the upper halves of the even ones, while
// a set bit gives them registers of their own. f_odd follows by moving between offsets 260 and
// 264.
TEST(StatusRegister, FrBitMovesTheOddRegistersAndTheMode) {
    vrt_context ctx{};
    vorn::testing::reset_context(ctx);
    cop0_status_write(&ctx, vrt::status_fr_bit);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(ctx.f_odd), byte_of(ctx, 264));
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(cop0_status_read(&ctx), vrt::status_fr_bit);

    cop0_status_write(&ctx, vrt::status_fr_bit);  // unchanged: nothing moves
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(ctx.f_odd), byte_of(ctx, 264));

    cop0_status_write(&ctx, 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(ctx.f_odd), byte_of(ctx, 260));
    EXPECT_EQ(ctx.fr_mode, 0);
    EXPECT_EQ(cop0_status_read(&ctx), 0u);
}

TEST(StatusRegisterDeathTest, OtherChangedBitsEndTheProcess) {
    vrt_context ctx{};
    vorn::testing::reset_context(ctx);
    // The FR bit is accepted, so the added bit 0 is what ends the process.
    EXPECT_DEATH(cop0_status_write(&ctx, vrt::status_fr_bit | 1), "Unhandled status register bits");
}

TEST(FatalEntriesDeathTest, BreakAndSwitchErrorEndTheProcess) {
    EXPECT_DEATH(do_break(0x80001234), "Guest break instruction");
    EXPECT_DEATH(switch_error("func_80001000", 0x80001010, 0x80100000), "Switch-case out of bounds");
    uint8_t* rdram = nullptr;
    // Memory and context are both null, so the message has to appear without using either.
    EXPECT_DEATH(vrt::unsupported_service(rdram, nullptr), "Unsupported guest service");
}

}  // namespace
