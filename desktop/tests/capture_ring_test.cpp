// The frame ring and the desktop renderer's record of screen updates.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/capture.h"
#include "desktop/desktop_renderer.h"
#include "desktop/frame_ring.h"
#include "desktop/session.h"
#include "desktop/tests/session_fixtures.h"
#include "gfx/render_software.h"
#include "testing/display_lists/display_list_writer.h"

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
        // Four frames are one more than the ring has slots, so the last one has to wrap round to
        // slot 0.
        for (int i = 0; i < 4; ++i) {
            capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
            // Takes the pending frame after each capture. Without it the next capture would wait
            // for the pending place to become free.
            renderer.process_graphics_task({});
            // Held only to the end of this pass, so it is free again when the next frame is moved
            // into the ring.
            std::lock_guard lock(session.session_mutex);
            slots.push_back(session.latest_frame);
        }
    });
    EXPECT_EQ(slots, (std::vector<uint64_t>{0, 1, 2, 0}));
    EXPECT_EQ(renderer.last_task, 4u);
    std::lock_guard lock(session.session_mutex);
    EXPECT_TRUE(session.frame_ready);
    EXPECT_EQ(session.next_frame, 1u);
    // Slot 0 first held task 1. Task 4 replaced it, while slots 1 and 2 keep tasks 2 and 3.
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
        // Five frames fill the three slots and replace two of them, so retired buffers are back in
        // circulation before the count is read.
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

// The guest memory bytes outside the harness's thread records and stacks,
// which the runtime's host threads write at any time.
bool same_outside_harness(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    constexpr size_t harness_begin = 0x100000;
    constexpr size_t harness_end = 0x200000;
    // The sizes are compared first because std::equal reads as far into b as a is long. Both
    // copies must reach at least to harness_end.
    return a.size() == b.size() && std::equal(a.begin(), a.begin() + harness_begin, b.begin()) &&
           std::equal(a.begin() + harness_end, a.end(), b.begin() + harness_end);
}

// Captures take the buffers of retired frames: every frame must still be
// what a render into fresh memory gives, in its snapshot, its written ranges,
// the guest memory written back and every byte of its image (the exported
// framebuffer above all), whatever the buffers held before. Each frame clears
// its framebuffer by CPU to a new value and blends one small rectangle over
// it, somewhere else than the frame before it.
TEST(FrameRing, ReusedBuffersCarryNothingOfEarlierFrames) {
    using namespace vorn::testing::display_lists;
    struct Frame {
        uint32_t x;
        uint8_t red;
    };
    // The largest x is 12, so a rectangle four pixels wide still ends inside the 16-pixel row.
    const Frame frames[] = {{2, 255}, {9, 40}, {4, 128}, {12, 7}, {0, 200}, {6, 90}, {3, 1}, {10, 255}};
    constexpr uint32_t framebuffer = 0x80300000;
    constexpr uint32_t framebuffer_width = 16;
    constexpr uint32_t framebuffer_rows = 8;
    constexpr uint32_t list_physical = test::GraphicsTaskFixture::display_list & 0x1FFFFFFF;
    Session& session = Session::instance();
    test::run_on_guest_thread([&](auto&, uint8_t* rdram) {
        test::GraphicsTaskFixture task(rdram);
        uint64_t warm_allocations = 0;
        for (size_t i = 0; i < std::size(frames); ++i) {
            const Frame& frame = frames[i];
            // The framebuffer cleared to this frame's value, which the rectangle blends over.
            for (uint32_t offset = 0; offset < framebuffer_width * framebuffer_rows * 2; offset += 4) {
                // Each half of the word is one pixel with 1 in all three 5-bit colour channels.
                // Multiplying by i + 1, at most 8, gives 0x4210 per pixel without a carry into the
                // neighbouring channel or pixel.
                vrt::write_u32(rdram, framebuffer + offset, 0x08420842u * static_cast<uint32_t>(i + 1));
            }
            auto image = std::make_unique<MemoryImage>();
            DisplayListWriter dl(*image, list_physical);
            dl.color_image(direct(framebuffer & 0x1FFFFFFF), framebuffer_width);
            dl.other_modes(cycle_one | dither_none, blender(0, 0, 1, 0)).combine(combine_primitive);
            // Alpha 128 mixes the red about half and half with what lies beneath, so a stale pixel
            // left in a reused buffer would change the result.
            dl.primitive({frame.red, 0, 0, 128});
            dl.texture_rectangle({.x0 = double(frame.x), .y0 = 2, .x1 = double(frame.x + 4), .y1 = 5}).end();
            task.install(*image, list_physical, dl.address() - list_physical);
            // Taken after the list is installed and before the capture, this is what the draw
            // list's own snapshot has to equal.
            std::vector<uint8_t> before(rdram_bytes);
            snapshot_big_endian(rdram, before.data());

            capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
            ASSERT_EQ(session.failure_message(), "");
            // Both references point into the pending frame, so they are used only until it is
            // moved into the ring at the end of the pass.
            const vorn::gfx::DrawList& list = *pending_frame.draw_list;
            const vorn::gfx::RenderOutput& output = pending_frame.frame->output;
            // Rendering the same draw list again gives the reference for the ranges, the pixels
            // and the rest of the image.
            const vorn::gfx::RenderOutput fresh = vorn::gfx::render_software(list, {}, nullptr);
            EXPECT_TRUE(same_outside_harness(list.rdram, before)) << "frame " << i;
            ASSERT_EQ(output.writes, fresh.writes) << "frame " << i;
            // With no written ranges the loop below would compare nothing and still pass.
            ASSERT_FALSE(fresh.writes.empty());
            for (const vorn::gfx::WriteRange& range : fresh.writes) {
                for (uint32_t byte = range.offset; byte < range.offset + range.length; ++byte) {
                    // The rendered image is big-endian, while guest memory holds the same byte at
                    // index ^ 3.
                    ASSERT_EQ(rdram[byte ^ 3], fresh.rdram[byte]) << "frame " << i << " byte " << byte;
                }
            }
            const vorn::gfx::ColorTarget target{framebuffer & 0x1FFFFFFF, framebuffer_width, 0, 2};
            const auto exported = [&](const std::vector<uint8_t>& image) {
                return vorn::gfx::export_rgba16_target({image.data(), image.size()}, target, framebuffer_rows);
            };
            EXPECT_EQ(exported(output.rdram), exported(fresh.rdram)) << "frame " << i;
            const auto first_difference =
                std::mismatch(output.rdram.begin(), output.rdram.end(), fresh.rdram.begin()).first;
            EXPECT_EQ(first_difference, output.rdram.end())
                << "frame " << i << " byte " << (first_difference - output.rdram.begin());
            move_pending_frame_into_ring(session);
            // By the fourth frame all three slots have been filled and one replaced, so the four
            // frames that follow should find retired buffers to use.
            if (i == 3) {
                warm_allocations = rdram_buffers().allocations();
            }
        }
        EXPECT_EQ(rdram_buffers().allocations(), warm_allocations) << "later frames took reused buffers";
    });
}

// Builds registers with a visible picture. Each start register holds the first position in its
// high half and the end in its low half: 0x2EC - 0x6C = 640 across. The low two bits of control
// are the pixel type, 2 for 16-bit and 3 for 32-bit.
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
    // An empty vertical range means that no picture is shown, whatever the width and type say.
    blank.v_start = 0;
    // The steps build on each other, so their order matters. A change sets the minimum to the
    // step's task plus one, as 4 gives 5. An unchanged picture keeps it, and so does one that
    // returns after a blank with its former width and type.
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
        // The revision was already raised for this step, hence the minus one to get back the field
        // that was passed in.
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
    // Fields 9 and 5001 fall just outside the window of 10 to 5000. They still raise the revision,
    // which is why the one record kept carries revision 2.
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
    // Fields 11 to 3010 all lie inside the window, so only the size limit can stop the trace from
    // growing.
    for (uint64_t field = 11; field < 11 + 3000; ++field) {
        record_screen_update(session, picture(320), field, 4);
    }
    std::lock_guard lock(session.vi_mutex);
    EXPECT_EQ(session.vi_trace.size(), max_vi_trace_records);
    // 3 + 3000 updates: the revision goes on counting after the trace is full.
    EXPECT_EQ(session.vi_revision, 3003u);
}

}  // namespace
}  // namespace vorn::desktop
