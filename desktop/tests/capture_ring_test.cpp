// The frame ring and the desktop renderer's record of screen updates.
#include <gtest/gtest.h>

#include "desktop/capture.h"
#include "desktop/desktop_renderer.h"
#include "desktop/frame_ring.h"
#include "desktop/session.h"
#include "desktop/tests/session_fixtures.h"

namespace vorn::desktop {
namespace {

TEST(FrameRing, FramesTakenOneAfterAnotherFillSlotsInTurn) {
    Session& session = Session::instance();
    Renderer renderer;
    renderer.process_graphics_task({});  // nothing pending: nothing changes
    EXPECT_FALSE(session.frame_ready);
    EXPECT_EQ(renderer.last_task, 0u);

    std::vector<uint64_t> slots;
    test::run_on_guest_thread([&](auto&, uint8_t* rdram) {
        test::GraphicsTaskFixture task(rdram);
        for (int i = 0; i < 4; ++i) {
            capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
            renderer.process_graphics_task({});
            std::lock_guard lock(session.session_mutex);
            slots.push_back(session.latest_frame);
        }
    });
    EXPECT_EQ(slots, (std::vector<uint64_t>{0, 1, 2, 0}));
    EXPECT_EQ(renderer.last_task, 4u);
    std::lock_guard lock(session.session_mutex);
    EXPECT_TRUE(session.frame_ready);
    EXPECT_EQ(session.next_frame, 1u);
    EXPECT_EQ(session.draw_lists[0]->task, 4u);
    EXPECT_EQ(session.draw_lists[1]->task, 2u);
    EXPECT_EQ(session.draw_lists[2]->task, 3u);
    EXPECT_EQ(pending_frame.draw_list, nullptr);
    EXPECT_EQ(session.failure_message(), "");
}

TEST(FrameRing, AWarmRingAllocatesNoNewBuffers) {
    Session& session = Session::instance();
    test::run_on_guest_thread([&](auto&, uint8_t* rdram) {
        test::GraphicsTaskFixture task(rdram);
        for (int i = 0; i < 5; ++i) {
            capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
            move_pending_frame_into_ring(session);
        }
        const uint64_t warm = rdram_buffers().allocations();
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        move_pending_frame_into_ring(session);
        EXPECT_EQ(rdram_buffers().allocations(), warm);
    });
}

guestos::ViRegisters picture(uint32_t width, uint32_t control = 0x3002) {
    guestos::ViRegisters regs{};
    regs.control = control;
    regs.width = width;
    regs.h_start = (0x6C << 16) | 0x2EC;
    regs.v_start = (0x25 << 16) | 0x1FF;
    return regs;
}

TEST(ScreenUpdate, MinimumTaskMovesPastTheTaskWhenThePictureChanges) {
    Session& session = Session::instance();
    struct Step {
        guestos::ViRegisters regs;
        uint64_t task;
        uint64_t minimum;
    };
    guestos::ViRegisters blank = picture(320, 0x3003);
    blank.v_start = 0;
    const Step steps[] = {
        {picture(320), 4, 5},           // width differs from the zero image
        {picture(320), 6, 5},           // same picture
        {picture(320, 0x3003), 7, 8},   // pixel type differs
        {blank, 9, 10},                 // picture lost
        {picture(320, 0x3003), 11, 10},  // picture back, same width and type
        {picture(640, 0x3003), 12, 13},
    };
    uint64_t revision = 0;
    for (const Step& step : steps) {
        record_screen_update(session, step.regs, 100 + revision, step.task);
        ++revision;
        std::lock_guard lock(session.vi_mutex);
        EXPECT_EQ(session.minimum_task, step.minimum) << "step " << revision;
        EXPECT_EQ(session.vi_revision, revision);
        EXPECT_EQ(session.vi_task, step.task);
        EXPECT_EQ(session.vi_field, 100 + revision - 1);
    }
}

TEST(ScreenUpdate, TraceKeepsOnlyFieldsInsideTheWindowUpTo2048) {
    Session& session = Session::instance();
    {
        std::lock_guard lock(session.vi_mutex);
        session.trace_from_field = 10;
        session.trace_to_field = 5000;
    }
    record_screen_update(session, picture(320), 9, 1);
    record_screen_update(session, picture(320), 10, 2);
    record_screen_update(session, picture(320), 5001, 3);
    {
        std::lock_guard lock(session.vi_mutex);
        ASSERT_EQ(session.vi_trace.size(), 1u);
        EXPECT_EQ(session.vi_trace[0].field, 10u);
        EXPECT_EQ(session.vi_trace[0].revision, 2u);
        EXPECT_EQ(session.vi_trace[0].task, 2u);
    }
    for (uint64_t field = 11; field < 11 + 3000; ++field) {
        record_screen_update(session, picture(320), field, 4);
    }
    std::lock_guard lock(session.vi_mutex);
    EXPECT_EQ(session.vi_trace.size(), max_vi_trace_records);
    EXPECT_EQ(session.vi_revision, 3003u);
}

}  // namespace
}  // namespace vorn::desktop
