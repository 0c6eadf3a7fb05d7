/*
 * Puts arguments into and takes results out of a guest context, so a test can call a guest service
 * without guest code. reset_context() comes first, since set_stack_arg() computes its address from
 * the r29 set there.
 */
#include "testing/kit/guest_test_kit.h"

#include <cstring>

namespace vorn::testing {

namespace {
uint64_t sign_extend(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}
}  // namespace

uint64_t& gpr(vrt_context& ctx, int n) { return (&ctx.r0)[n]; }

void reset_context(vrt_context& ctx) {
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.r29 = sign_extend(test_stack_pointer);
    // Points into this same context, so it must be set after the memset, and a byte copy of the
    // context would still point at the old one.
    ctx.f_odd = &ctx.f0.u32l + 1;
}

void set_arg(vrt_context& ctx, int n, uint32_t value) { gpr(ctx, 4 + n) = sign_extend(value); }

void set_stack_arg(uint8_t* rdram, const vrt_context& ctx, int n, uint32_t value) {
    vrt::write_u32(rdram, static_cast<uint32_t>(ctx.r29) + 16 + 4 * static_cast<uint32_t>(n), value);
}

void set_arg64(vrt_context& ctx, int first, uint64_t value) {
    set_arg(ctx, first, static_cast<uint32_t>(value >> 32));
    set_arg(ctx, first + 1, static_cast<uint32_t>(value));
}

uint32_t result_u32(const vrt_context& ctx) { return static_cast<uint32_t>(ctx.r2); }
int32_t result_s32(const vrt_context& ctx) { return static_cast<int32_t>(ctx.r2); }
uint64_t result_u64(const vrt_context& ctx) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ctx.r2)) << 32) | static_cast<uint32_t>(ctx.r3);
}

}  // namespace vorn::testing
