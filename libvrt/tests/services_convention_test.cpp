// The guest calling convention as the services decode it: arguments from r4
// to r7 and the guest stack, 64-bit arguments split high word first, and
// results sign- or zero-extended into r2 (r2 and r3 for 64 bits).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guestos/clock.h"
#include "guestos/timers.h"
#include "libvrt/src/pi_services.h"
#include "libvrt/src/services_args.h"
#include "libvrt/src/services_audio.h"
#include "libvrt/src/services_controller.h"
#include "libvrt/src/services_misc.h"
#include "libvrt/src/services_time.h"
#include "libvrt/src/services_vi.h"
#include "testing/hooks/test_host.h"
#include "testing/kit/guest_test_kit.h"

namespace {

using vorn::testing::result_u64;
using vorn::testing::set_arg;
using vorn::testing::set_stack_arg;
namespace host = vorn::testing::host;

// The upper word is neither all zeros nor all ones, so no 32-bit result, whether sign- or
// zero-extended, can equal this value by chance.
constexpr uint64_t untouched = 0x0123456789ABCDEFull;
constexpr uint32_t timer = 0x80100000;

class ServiceConventionTest : public vorn::testing::GuestTest {
protected:
    // The clock stands still one second after the start time. Two readings within a case therefore
    // agree, which the exact comparisons of deadlines and times need.
    ServiceConventionTest() { host::set_manual_clock(guestos::get_start_time() + 1'000'000'000); }
    // The manual clock and the audio status word belong to the test host, not to this object, and
    // would otherwise reach later tests.
    ~ServiceConventionTest() override { host::reset(); }
};

// One call of one service. arrange may be left empty when the service takes no input; check is
// called without a test and must always be given.
struct Case {
    std::string name;
    std::function<void(uint8_t* rdram, vrt_context& ctx)> arrange;
    vrt_func_t* service;
    std::function<void(uint8_t* rdram, const vrt_context& ctx)> check;
};

TEST_F(ServiceConventionTest, ServicesDecodeArgumentsAndExtendResults) {
    const std::vector<Case> cases = {
        {"timer_set reads r4, r6:r7 and four stack words, not r5",
         [](uint8_t* rdram, vrt_context& ctx) {
             set_arg(ctx, 0, timer);
             // A 64-bit argument begins at an even register, so r5 is skipped between the timer in
             // r4 and the pair r6:r7. The odd value would show up in the record if it were read.
             set_arg(ctx, 1, 0xDEADBEEF);
             // High word, then low word: together they are the delay 0x0000000100000010, which the
             // service adds to the current count.
             set_arg(ctx, 2, 0x00000001);
             set_arg(ctx, 3, 0x00000010);
             // The interval is split the same way across the first two stack words. Its low word
             // has bit 31 set, so joining the halves after sign extension would spoil the upper
             // one and fail the check.
             set_stack_arg(rdram, ctx, 0, 0x00000002);
             set_stack_arg(rdram, ctx, 1, 0x80000000);
             set_stack_arg(rdram, ctx, 2, 0x80200000);
             set_stack_arg(rdram, ctx, 3, 0x1234);
         },
         &vrt::timer_set,
         [](uint8_t* rdram, const vrt_context& ctx) {
             guestos::GuestTimer record;
             // The record is copied out of guest memory in its native layout, which avoids reading
             // it through a cast pointer.
             std::memcpy(&record, vrt::guest_pointer(rdram, timer), sizeof(record));
             EXPECT_EQ(record.interval, 0x0000000280000000ull);
             // Computed again after the call; it matches only because the manual clock has not
             // moved in between.
             EXPECT_EQ(record.deadline, guestos::now_counts() + 0x0000000100000010ull);
             EXPECT_EQ(record.queue, 0x80200000u);
             EXPECT_EQ(record.message, 0x1234u);
             EXPECT_EQ(ctx.r2, 0u);
         }},
        {"time_set then time_get splits 0x180000000 into r2 = 1 and r3 sign-extended",
         [](uint8_t* rdram, vrt_context& ctx) {
             set_arg(ctx, 0, 1);
             set_arg(ctx, 1, 0x80000000);
             // Setting the time is part of the preparation, since a case runs a single service.
             // With the clock standing still, time_get must return exactly the value set here.
             vrt::time_set(rdram, &ctx);
         },
         &vrt::time_get,
         [](uint8_t*, const vrt_context& ctx) {
             EXPECT_EQ(ctx.r2, 1u);
             // Each half is extended on its own, so r3 carries ones in its upper word. result_u64
             // has to drop those bits when it joins the halves into 0x180000000.
             EXPECT_EQ(ctx.r3, 0xFFFFFFFF80000000ull);
             EXPECT_EQ(result_u64(ctx), 0x180000000ull);
         }},
        {"count_get is sign-extended",
         [](uint8_t*, vrt_context&) {
             // 46 s of guest time: the count has bit 31 set.
             host::set_manual_clock(guestos::get_start_time() + 46'000'000'000);
         },
         &vrt::count_get,
         [](uint8_t*, const vrt_context& ctx) {
             EXPECT_EQ(ctx.r2, vrt::sign_extend(46'000 * guestos::counts_per_millisecond));
             // Confirms that the chosen time really reaches bit 31; with a smaller count, sign and
             // zero extension would look the same.
             EXPECT_LT(static_cast<int64_t>(ctx.r2), 0);
         }},
        {"memory_size_get answers 8 MiB", {}, &vrt::memory_size_get,
         [](uint8_t*, const vrt_context& ctx) { EXPECT_EQ(ctx.r2, 0x800000u); }},
        {"virtual_to_physical masks KSEG0", [](uint8_t*, vrt_context& ctx) { set_arg(ctx, 0, 0x80001234); },
         &vrt::virtual_to_physical, [](uint8_t*, const vrt_context& ctx) { EXPECT_EQ(ctx.r2, 0x1234u); }},
        {"virtual_to_physical masks KSEG1", [](uint8_t*, vrt_context& ctx) { set_arg(ctx, 0, 0xBFC00000); },
         &vrt::virtual_to_physical, [](uint8_t*, const vrt_context& ctx) { EXPECT_EQ(ctx.r2, 0x1FC00000u); }},
        {"virtual_to_physical keeps other addresses, sign-extended",
         [](uint8_t*, vrt_context& ctx) { set_arg(ctx, 0, 0xC0000010); }, &vrt::virtual_to_physical,
         [](uint8_t*, const vrt_context& ctx) { EXPECT_EQ(ctx.r2, 0xFFFFFFFFC0000010ull); }},
        {"ai_set_sample_rate answers its argument sign-extended",
         [](uint8_t*, vrt_context& ctx) { set_arg(ctx, 0, 0x80000000); }, &vrt::ai_set_sample_rate,
         [](uint8_t*, const vrt_context& ctx) {
             EXPECT_EQ(ctx.r2, 0xFFFFFFFF80000000ull);
             EXPECT_EQ(guestos::sample_rate, 0x80000000u);
             // The rate is global, so the default is put back for whatever runs next.
             guestos::sample_rate = 48000;
         }},
        {"ai_get_status is the hook's word, sign-extended so that bltz sees the busy bit",
         [](uint8_t*, vrt_context&) { host::set_ai_status(0xC0000000); }, &vrt::ai_get_status,
         [](uint8_t*, const vrt_context& ctx) { EXPECT_EQ(ctx.r2, 0xFFFFFFFFC0000000ull); }},
        {"cont_set_max_controllers reads the low byte of r4",
         [](uint8_t*, vrt_context& ctx) { set_arg(ctx, 0, 0x102); }, &vrt::cont_set_max_controllers,
         [](uint8_t*, const vrt_context& ctx) {
             // Of 0x102 only the low byte 0x02 counts. Had the whole argument been used, the limit
             // of 4 would have applied instead.
             EXPECT_EQ(guestos::max_controllers, 2);
             EXPECT_EQ(ctx.r2, 0u);
         }},
        {"cont_set_max_controllers caps at 4", [](uint8_t*, vrt_context& ctx) { set_arg(ctx, 0, 0x37); },
         &vrt::cont_set_max_controllers, [](uint8_t*, const vrt_context&) { EXPECT_EQ(guestos::max_controllers, 4); }},
        {"motor_start on a state that is not ready returns 5 sign-extended",
         [](uint8_t* rdram, vrt_context& ctx) {
             // A zero status word has the ready bit, 8, clear, so motor_start must refuse.
             vrt::write_u32(rdram, 0x80100100, 0);
             set_arg(ctx, 0, 0x80100100);
         },
         &vrt::motor_start, [](uint8_t*, const vrt_context& ctx) { EXPECT_EQ(ctx.r2, 5u); }},
        {"zero_service_7 sets r2", {}, &vrt::zero_service_7,
         [](uint8_t*, const vrt_context& ctx) { EXPECT_EQ(ctx.r2, 0u); }},
        {"zero_service_8 sets r2", {}, &vrt::zero_service_8,
         [](uint8_t*, const vrt_context& ctx) { EXPECT_EQ(ctx.r2, 0u); }},
        {"sp_zero_service sets r2", {}, &vrt::sp_zero_service,
         [](uint8_t*, const vrt_context& ctx) { EXPECT_EQ(ctx.r2, 0u); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The order matters: the reset removes arguments left by the previous case, the marker
        // values go in after it, and arrange runs last so that it may call services of its own.
        vorn::testing::reset_context(ctx);
        ctx.r2 = untouched;
        ctx.r3 = untouched;
        // Calling an empty std::function would throw.
        if (test.arrange) {
            test.arrange(rdram, ctx);
        }
        test.service(rdram, &ctx);
        test.check(rdram, ctx);
    }
}

TEST_F(ServiceConventionTest, ServicesWithoutResultLeaveR2) {
    // For a service without a result, even writing zero would be a change the guest could see, so
    // both result registers are checked.
    vrt_func_t* const services[] = {
        &vrt::noop_service_0,  &vrt::noop_service_6,  &vrt::noop_service_19, &vrt::noop_service_30,
        &vrt::noop_service_31, &vrt::noop_service_32, &vrt::noop_service_39, &vrt::noop_service_42,
        &vrt::noop_service_56, &vrt::noop_service_57, &vrt::noop_service_init, &vrt::ai_noop_service,
        &vrt::sp_noop_service, &vrt::cont_noop_service,
    };
    for (vrt_func_t* service : services) {
        // Both registers are set again for each service, so a failure points at the one that
        // caused it.
        ctx.r2 = untouched;
        ctx.r3 = untouched;
        service(rdram, &ctx);
        EXPECT_EQ(ctx.r2, untouched);
        EXPECT_EQ(ctx.r3, untouched);
    }
}

}  // namespace
