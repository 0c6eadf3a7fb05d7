/*
 * Checks the tables that map event indices and hook slots to mod callbacks, and the register state
 * those callbacks see. Callbacks are added per mod, sorted by the mods' load order and then run by
 * a trigger, which gives each one the registers as they were at the trigger and restores them at
 * the end. Hook triggers also keep a per-thread stack of frames with the hooked function's result,
 * which the return exports read. The tables are shared by the whole process, so a table has to be
 * sized before callbacks are added, and each test clears both when it ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "libvrt/src/base_exports.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/mods/mod_events.h"
#include "libvrt/src/mods/mod_hooks.h"

namespace {

using vrt::mods::ModContext;

// What the callbacks saw, in call order.
std::vector<std::string> calls;
uint8_t memory_word[4];

// Logs its tag with the argument it received, then spoils r2 and r4. If a trigger let the
// registers leak, the next entry would show a0=2989 (0xBAD), or the caller would find them
// changed.
template <int Tag>
void record(uint8_t*, vrt_context* ctx) {
    calls.push_back(std::to_string(Tag) + ":a0=" + std::to_string(ctx->r4));
    ctx->r2 = 0xBAD;
    ctx->r4 = 0xBAD;
    memory_word[0] += 1;
}

class ModTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        memory_word[0] = 0;
        // Mod index i sits at load-order position positions[i].
        context->mod_order_positions = {2, 0, 1};
    }
    void TearDown() override {
        // Needed because the tables outlive the fixture: without this, callbacks and sizes would
        // carry over into the next test.
        vrt::mods::clear_event_table();
        vrt::mods::clear_hook_table();
    }
    std::unique_ptr<ModContext> context = std::make_unique<ModContext>();
};

TEST_F(ModTablesTest, EventCallbacksRunInLoadOrderEachFromTheTriggerRegisters) {
    vrt::mods::resize_event_table(2);
    vrt::mods::add_event_callback(1, 0, record<2>);  // position 2
    vrt::mods::add_event_callback(1, 1, record<0>);  // position 0
    vrt::mods::add_event_callback(1, 2, record<1>);  // position 1
    // Adding alone keeps the order of registration, 2, 0, 1 by tag. The tags equal the load-order
    // positions, so after sorting they must come out as 0, 1, 2.
    vrt::mods::sort_event_callbacks(*context);

    vrt_context ctx{};
    ctx.r2 = 7;
    ctx.r4 = 42;
    vrt::mods::trigger_mod_event(nullptr, &ctx, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"0:a0=42", "1:a0=42", "2:a0=42"}));
    EXPECT_EQ(ctx.r2, 7u);
    EXPECT_EQ(ctx.r4, 42u);
    EXPECT_EQ(memory_word[0], 3);  // memory writes stay

    calls.clear();
    vrt::mods::trigger_mod_event(nullptr, &ctx, 0);  // no callbacks
    EXPECT_TRUE(calls.empty());
}

TEST_F(ModTablesTest, HookEntrySlotsRunFirstLoadedFirstAndReturnSlotsLastLoadedFirst) {
    vrt::mods::resize_hook_table(2);
    // Marks slot 1 as a return slot. Both slots get the same callbacks in the same order, so this
    // flag is the only reason the second half of the log is reversed.
    vrt::mods::set_hook_slot_flag(1, true);
    for (size_t slot : {0, 1}) {
        vrt::mods::add_hook_callback(slot, 1, record<0>);
        vrt::mods::add_hook_callback(slot, 2, record<1>);
    }
    vrt::mods::sort_hook_callbacks(*context);
    vrt_context ctx{};
    ctx.r4 = 5;
    vrt::mods::trigger_hook_slot(nullptr, &ctx, 0);
    vrt::mods::trigger_hook_slot(nullptr, &ctx, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"0:a0=5", "1:a0=5", "1:a0=5", "0:a0=5"}));
    EXPECT_EQ(ctx.r4, 5u);
    EXPECT_EQ(ctx.r2, 0u);
}

// The result of one return export called from inside a return hook.
struct ReturnCase {
    // The values a hooked function leaves in r2 and r3, and what the export must then put there.
    // 32-bit results are sign-extended even when unsigned (0x80000000 gives 0xFFFFFFFF80000000),
    // narrower ones by their own sign (s16 0x8001 gives 0xFFFFFFFFFFFF8001, u16 stays 0x8001), and
    // 64-bit ones use both registers.
    const char* name;
    uint64_t r2, r3;
    uint64_t want_r2, want_r3;
};
vrt_context export_result;
const char* export_name;
// Works on a copy, because the trigger restores the callback's registers and would wipe the
// answer. With r2 overwritten first, a right result can only have come from the hook's frame.
void call_export(uint8_t* rdram, vrt_context* ctx) {
    export_result = *ctx;
    export_result.r2 = 0xDEAD;  // the callback's own r2 does not matter
    export_result.f0.u64 = 0xFFFFFFFF00000000ull;
    vrt::find_base_export(export_name)(rdram, &export_result);
}

TEST_F(ModTablesTest, ReturnExportsReadTheHookedFunctionsResult) {
    vrt::mods::register_hook_exports();
    // The lookup by name in call_export depends on this registration and calls what it finds at
    // once.
    const ReturnCase cases[] = {
        {"vrthook_get_return_s32", 0x0000000080000001, 0, 0xFFFFFFFF80000001, 0},
        {"vrthook_get_return_u32", 0x0000000080000000, 0, 0xFFFFFFFF80000000, 0},
        {"vrthook_get_return_ptr", 0x1234567880400000, 0, 0xFFFFFFFF80400000, 0},
        {"vrthook_get_return_s16", 0x0000000000008001, 0, 0xFFFFFFFFFFFF8001, 0},
        {"vrthook_get_return_u16", 0x0000000000008001, 0, 0x8001, 0},
        {"vrthook_get_return_s8", 0x0000000000000080, 0, 0xFFFFFFFFFFFFFF80, 0},
        {"vrthook_get_return_u8", 0x00000000000001FF, 0, 0xFF, 0},
        {"vrthook_get_return_s64", 0x00000000FFFFFFFF, 0x0000000080000000, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF80000000},
        {"vrthook_get_return_u64", 0x0000000000000001, 0x0000000000000002, 1, 2},
    };
    vrt::mods::resize_hook_table(1);
    vrt::mods::add_hook_callback(0, 1, call_export);
    for (const ReturnCase& c : cases) {
        export_name = c.name;
        vrt_context ctx{};
        ctx.r2 = c.r2;
        ctx.r3 = c.r3;
        vrt::mods::trigger_hook_slot(nullptr, &ctx, 0);
        EXPECT_EQ(export_result.r2, c.want_r2) << c.name;
        EXPECT_EQ(export_result.r3, c.want_r3) << c.name;
    }

    vrt_context ctx{};
    ctx.f0.fl = 2.5f;
    export_name = "vrthook_get_return_float";
    vrt::mods::trigger_hook_slot(nullptr, &ctx, 0);
    EXPECT_EQ(export_result.f0.u32l, ctx.f0.u32l);
    // A float fills just the low half of f0. The upper bits were set to ones in call_export, so
    // zeros here would mean the export had written the full register.
    EXPECT_EQ(export_result.f0.u64 >> 32, 0xFFFFFFFFu);  // upper half kept

    ctx.f0.d = 1.5;
    ctx.f1.u64 = 0x0123456789ABCDEFull;
    export_name = "vrthook_get_return_double";
    vrt::mods::trigger_hook_slot(nullptr, &ctx, 0);
    EXPECT_EQ(export_result.f0.u64, ctx.f0.u64);
    EXPECT_EQ(export_result.f1.u64, ctx.f1.u64);

    // Outside any hook, and on a thread that never was in one: zero.
    vrt_context outside{};
    outside.r2 = 99;
    vrt::find_base_export("vrthook_get_return_s32")(nullptr, &outside);
    EXPECT_EQ(outside.r2, 0u);
}

// Nested hooks: the inner frame while the inner trigger runs, the outer one
// again afterwards; the frame is popped even when a callback throws.
std::vector<uint64_t> seen_returns;
void note_return(uint8_t*, vrt_context*) { seen_returns.push_back(vrt::mods::current_hook_frame().r2); }
// Records the frame before and after triggering slot 1 from inside slot 0. With r2 at 1 outside
// and 2 inside, the log must read 1, 2, 1.
void nested(uint8_t* rdram, vrt_context* ctx) {
    note_return(rdram, ctx);
    vrt_context inner{};
    inner.r2 = 2;
    vrt::mods::trigger_hook_slot(rdram, &inner, 1);
    note_return(rdram, ctx);
}
void throws(uint8_t*, vrt_context*) { throw std::runtime_error("unwinding"); }

TEST_F(ModTablesTest, NestedHooksSeeTheirOwnFramesAndThrowingCallbacksPopTheirs) {
    vrt::mods::resize_hook_table(3);
    vrt::mods::add_hook_callback(0, 1, nested);
    vrt::mods::add_hook_callback(1, 1, note_return);
    vrt::mods::add_hook_callback(2, 1, throws);
    seen_returns.clear();
    vrt_context outer{};
    outer.r2 = 1;
    vrt::mods::trigger_hook_slot(nullptr, &outer, 0);
    EXPECT_EQ(seen_returns, (std::vector<uint64_t>{1, 2, 1}));
    EXPECT_THROW(vrt::mods::trigger_hook_slot(nullptr, &outer, 2), std::runtime_error);
    // Outside any hook the current frame reads as zero. A 1 here would mean that the frame of the
    // throwing trigger was left on the stack.
    EXPECT_EQ(vrt::mods::current_hook_frame().r2, 0u);
}

TEST_F(ModTablesTest, TwoThreadsInHooksSeeOnlyTheirOwnFrames) {
    vrt::mods::resize_hook_table(1);
    // The leading + turns the lambda into a plain function pointer. It cannot capture, so the
    // expected value travels in r5 and the address of the outcome word in r7.
    vrt::mods::add_hook_callback(0, 1, +[](uint8_t*, vrt_context* ctx) {
        for (int i = 0; i < 2000; ++i) {
            if (vrt::mods::current_hook_frame().r2 != ctx->r5) ctx->r6 = 1;
            std::this_thread::yield();
        }
        // Written to the outcome word before the trigger restores ctx.
        reinterpret_cast<uint64_t*>(ctx->r7)[0] = ctx->r6;
    });
    // Starts at 9, which the callback does not write: 0 means that no mismatch was seen, 1 that
    // another thread's frame showed up, and 9 that the callback did not run.
    uint64_t mismatch[2] = {9, 9};
    auto run = [&](int t) {
        vrt_context ctx{};
        ctx.r2 = ctx.r5 = 100 + t;
        ctx.r7 = reinterpret_cast<uint64_t>(&mismatch[t]);
        vrt::mods::trigger_hook_slot(nullptr, &ctx, 0);
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatch[0], 0u);
    EXPECT_EQ(mismatch[1], 0u);
}

using ModTablesDeathTest = ModTablesTest;

TEST_F(ModTablesDeathTest, OutOfRangeTriggersPrintTheLineAndEndTheProcess) {
    // In this style the child starts the test program afresh and runs just this test, instead of
    // carrying on from a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vrt_context ctx{};
    // The line goes to standard output; the child sends it to the checked stream.
    EXPECT_EXIT(({
                    dup2(2, 1);
                    vrt::mods::resize_event_table(5);
                    vrt::mods::trigger_mod_event(nullptr, &ctx, 5);
                }),
                ::testing::ExitedWithCode(1), "Event 5 triggered, but only 5 events have been registered!\n$");
    // No resize here: the one in the check above happened in its own child, so this process still
    // has an empty table and even index 0 is out of range.
    EXPECT_EXIT(({
                    dup2(2, 1);
                    vrt::mods::trigger_mod_event(nullptr, &ctx, 0);
                }),
                ::testing::ExitedWithCode(1), "Event 0 triggered, but only 0 events have been registered!\n$");
    // An index equal to the count is the first one out of range, so slot 2 of 2 must end the
    // process, as event 5 of 5 did.
    EXPECT_EXIT(({
                    dup2(2, 1);
                    vrt::mods::resize_hook_table(2);
                    vrt::mods::trigger_hook_slot(nullptr, &ctx, 2);
                }),
                ::testing::ExitedWithCode(1),
                "Hook slot 2 triggered, but only 2 hook slots have been registered!\n$");
}

}  // namespace
