// The guest hooks of the host table (slots 48, 62, 63) and the AI status and
// stored-ROM hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "audio/audio.h"
#include "desktop/session.h"
#include "desktop/session_hooks.h"
#include "desktop/tests/session_fixtures.h"
#include "guestcore/host_hooks.h"
#include "guestos/external_messages.h"
#include "guestos/message_queues.h"
#include "guestos/threads.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/rom_image.h"

namespace vorn::desktop {
namespace {

TEST(ViLine, EvenLinesInOneFieldOddInTheNext) {
    // The expected lines fit a position that runs from 0 to 524 over each field, with its lowest
    // bit replaced by the parity of the field count. Half a field is position 262, so 4 fields
    // give 262 and 5 fields give 263.
    const struct {
        uint64_t elapsed;
        uint64_t fields;
        uint32_t line;
    } cases[] = {
        {0, 0, 0},
        {0, 1, 1},
        {vi_field_ns / 2, 4, 262},  // line 262 of 525
        {vi_field_ns / 2, 5, 263},
        {vi_field_ns - 1, 0, 524},
        {vi_field_ns, 0, 0},
        {3 * vi_field_ns + 31746, 2, 0},  // just under one line
        {3 * vi_field_ns + 63493, 2, 2},  // two lines
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vi_line_at(c.elapsed, c.fields), c.line) << c.elapsed << " " << c.fields;
    }
}

TEST(GuestSlots, ViCurrentLineLeavesTheLineInR2) {
    Session& session = Session::instance();
    // Elapsed time starts near zero here, and the odd field count below is what makes the expected
    // line odd.
    session.start_time_ns = session.guest_clock();
    session.vi_fields = 3;
    test::run_on_guest_thread([](auto&, uint8_t* rdram) {
        vrt_context ctx{};
        // All ones fails the range check if the hook leaves r2 alone or writes only its lower
        // half.
        ctx.r2 = 0xFFFFFFFFFFFFFFFF;
        vi_current_line(rdram, &ctx);
        EXPECT_LT(ctx.r2, 525u);
        EXPECT_EQ(ctx.r2 & 1, 1u);
    });
}

TEST(GuestSlots, PollAndWaitDeliverHostMessages) {
    test::run_on_guest_thread([](auto& scenario, uint8_t* rdram) {
        const uint32_t queue = scenario.create_queue(4);
        guestos::enqueue_external_message(queue, 11, false, guestos::ExternalMessageKind::si);
        guest_poll(rdram);
        EXPECT_EQ(guestos::message_count(&guestos::message_queue_record(rdram, queue)), 1);
        // Nothing receives from the queue, so the first message still counts and the total after
        // the wait is 2.
        guestos::enqueue_external_message(queue, 12, false, guestos::ExternalMessageKind::si);
        guest_wait(rdram);
        EXPECT_EQ(guestos::message_count(&guestos::message_queue_record(rdram, queue)), 2);
        guest_wait(rdram);  // nothing to deliver: returns after at most 1 ms
    });
}

TEST(GuestSlots, HooksEndTheGuestThreadOnceTheRuntimeExits) {
    test::run_on_guest_thread([](auto& scenario, uint8_t* rdram) {
        vrt::quit();
        int terminated = 0;
        vrt_context ctx{};
        const std::function<void()> hooks[] = {
            [&] { guest_poll(rdram); },
            [&] { guest_wait(rdram); },
            [&] { vi_current_line(rdram, &ctx); },
            [&] { vorn_ai_status(rdram); },
        };
        for (const auto& hook : hooks) {
            // Each hook has to throw by itself. Catching here lets one guest thread try all four,
            // and a hook that returned normally would leave the count short of 4.
            try {
                hook();
            } catch (const guestos::thread_terminated&) {
                ++terminated;
            }
        }
        EXPECT_EQ(terminated, 4);
        scenario.log("done");
    });
}

// The steady clock, moved on by the test.
std::atomic<int64_t> clock_offset{0};
int64_t shifted_steady_clock() { return steady_clock_ns() + clock_offset.load(); }

TEST(GuestSlots, AiStatusWaitsBrieflyWhenFullAndReturnsTheStatusReadBefore) {
    Session::instance().steady_now = shifted_steady_clock;
    test::run_on_guest_thread([](auto& scenario, uint8_t* rdram) {
        const uint32_t queue = scenario.create_queue(4);
        // 2 * 48000 samples, two for each of 48000 steps, last one second. Queued twice, they fill
        // both places of the audio output.
        const std::vector<int16_t> second_of_audio(2 * 48000);
        vorn::audio::queue_samples(second_of_audio.data(), second_of_audio.size());
        vorn::audio::queue_samples(second_of_audio.data(), second_of_audio.size());
        guestos::enqueue_external_message(queue, 1, false, guestos::ExternalMessageKind::ai);
        // Both top bits are set, full and busy. The value is the one read before the wait, while
        // the message count below shows that the wait delivered the queued message.
        EXPECT_EQ(vorn_ai_status(rdram), 0xC0000000u);
        EXPECT_EQ(guestos::message_count(&guestos::message_queue_record(rdram, queue)), 1);
        // One second in nanoseconds uses up the first buffer only, so the full bit clears and the
        // busy bit stays for the second.
        clock_offset += 1'000'000'000;  // the first DMA has played
        EXPECT_EQ(vorn_ai_status(rdram), 0x40000000u);
    });
}

TEST(RomSupplied, OnlyTheSupportedGameWithAStartedSessionAndALoadedRom) {
    Session& session = Session::instance();
    // The conditions are added one at a time: neither holds, then the session is started, then a
    // ROM is loaded as well.
    EXPECT_FALSE(vorn_rom_supplied("vorn-ntsc-u"));
    session.started = true;
    EXPECT_FALSE(vorn_rom_supplied("vorn-ntsc-u"));
    vrt::set_rom_contents(std::vector<uint8_t>(0x1000, 1));
    EXPECT_TRUE(vorn_rom_supplied("vorn-ntsc-u"));
    // A trailing space is enough to refuse the name, so a prefix match would not do.
    EXPECT_FALSE(vorn_rom_supplied("vorn-ntsc-u "));
    EXPECT_FALSE(vorn_rom_supplied("other"));
}

}  // namespace
}  // namespace vorn::desktop
