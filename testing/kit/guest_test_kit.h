// Helpers for tests that drive guest services: a fresh guest memory block per
// test, the guest calling convention (r4 to r7, stack words, r2/r3 results).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "guestcore/guest_memory.h"
#include "libvrt/vrt.h"

namespace vorn::testing {

// The stack pointer a fresh test context starts with.
inline constexpr uint32_t test_stack_pointer = 0x807FF000;

// A zeroed context with r29 at the test stack and f_odd in 32-bit mode.
void reset_context(vrt_context& ctx);

// Argument register n (0 to 3 for r4 to r7), sign-extended as guest code does.
void set_arg(vrt_context& ctx, int n, uint32_t value);
// Guest stack argument word n (n = 0 is the fifth argument, at r29 + 16).
void set_stack_arg(uint8_t* rdram, const vrt_context& ctx, int n, uint32_t value);
// A 64-bit argument split over two registers (high word first).
void set_arg64(vrt_context& ctx, int first, uint64_t value);

uint32_t result_u32(const vrt_context& ctx);
int32_t result_s32(const vrt_context& ctx);
// 64-bit result: high word in r2, low word in r3.
uint64_t result_u64(const vrt_context& ctx);

// Register n of the context by number.
uint64_t& gpr(vrt_context& ctx, int n);

// A fixture with its own guest memory block and a ready context.
class GuestTest : public ::testing::Test {
protected:
    GuestTest() { reset_context(ctx); }
    vrt::GuestMemory memory;
    uint8_t* rdram = memory.base();
    vrt_context ctx{};
};

}  // namespace vorn::testing
