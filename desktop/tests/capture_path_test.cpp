// The capture of one graphics task, run on a guest thread of the harness.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/capture.h"
#include "desktop/frame_ring.h"
#include "desktop/session.h"
#include "desktop/tests/session_fixtures.h"
#include "guestcore/runtime_flags.h"
#include "guestos/external_messages.h"
#include "guestos/message_queues.h"
#include "guestos/threads.h"
#include "libvrt/src/game_registry.h"
#include "testing/display_lists/display_list_writer.h"
#include "testing/kit/guest_test_kit.h"

namespace vorn::desktop {
namespace {

using test::GraphicsTaskFixture;
using test::run_on_guest_thread;
using vorn::gfx::DrawList;
using namespace vorn::testing::display_lists;

// Set on the guest writer thread and read by the capturing test body, hence atomic.
std::atomic<bool> scenario_written{false};

// Masking drops the top three address bits and leaves the physical address, 0x680000, from which
// display list PCs are counted.
constexpr uint32_t list_physical = GraphicsTaskFixture::display_list & 0x1FFFFFFF;

// Writes a display list at the task's list address into guest memory.
void install_list(GraphicsTaskFixture& task, const std::function<void(DisplayListWriter&, MemoryImage&)>& write) {
    auto image = std::make_unique<MemoryImage>();
    DisplayListWriter writer(*image, list_physical);
    write(writer, *image);
    // Only the bytes the writer has emitted from the list's start are copied to guest memory.
    // Whatever else the callback puts in the image, such as textures or called lists, it has to
    // install itself.
    task.install(*image, list_physical, writer.address() - list_physical);
}

TEST(CapturePath, MicrocodeEndingExactlyAtTheEndOfRamIsChecked) {
    run_on_guest_thread([](auto&, uint8_t* rdram) {
        // The microcode is 4096 bytes long, so from 0x807FF000 it ends at 0x80800000, exactly the
        // end of the 8 MiB of RAM. The range check has to accept an end equal to the limit.
        GraphicsTaskFixture task(rdram, 0x807FF000);
        capture_graphics_task(Session::instance(), rdram, task.task(), task.microcode_sha1);
        EXPECT_EQ(Session::instance().failure_message(), "");
        EXPECT_NE(pending_frame.draw_list, nullptr);
    });
}

TEST(CapturePath, MicrocodeOneByteHigherIsAMismatch) {
    run_on_guest_thread([](auto&, uint8_t* rdram) {
        GraphicsTaskFixture task(rdram, 0x807FF000);
        // Word 4 of the task is the microcode address. With this value the last byte would lie at
        // 0x80800000, one past RAM, and the capture must report a mismatch instead of hashing it.
        task.set_word(4, 0x807FF001);
        capture_graphics_task(Session::instance(), rdram, task.task(), task.microcode_sha1);
        EXPECT_EQ(Session::instance().failure_message(), "Graphics microcode identity mismatch");
    });
}

TEST(CapturePath, MicrocodeChangedAfterAMatchIsAMismatch) {
    run_on_guest_thread([](auto&, uint8_t* rdram) {
        GraphicsTaskFixture task(rdram);
        Session& session = Session::instance();
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        ASSERT_EQ(session.failure_message(), "");
        // The pending frame has to leave first, or the second capture would wait for it and never
        // reach the microcode check.
        move_pending_frame_into_ring(session);
        // Flips one bit in the last of the 4096 microcode bytes that start at 0x80600000. A check
        // that trusted the earlier match, or that stopped short of the end, would miss it.
        vrt::write_u8(rdram, 0x80600FFF, vrt::read_u8(rdram, 0x80600FFF) ^ 1);
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        EXPECT_EQ(session.failure_message(), "Graphics microcode identity mismatch");
    });
}

TEST(CapturePath, EmptyDisplayListPublishesAFrameAndLeavesMemoryAlone) {
    run_on_guest_thread([](auto&, uint8_t* rdram) {
        GraphicsTaskFixture task(rdram);
        // Taken after the fixture has set up its task, so the comparison below covers only what
        // the capture itself changes.
        const std::vector<uint8_t> before = task.ram();
        Session& session = Session::instance();
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        EXPECT_EQ(session.failure_message(), "");
        EXPECT_TRUE(task.ram() == before);
        ASSERT_NE(pending_frame.frame, nullptr);
        EXPECT_TRUE(pending_frame.frame->output.writes.empty());
        const DrawList& list = *pending_frame.draw_list;
        EXPECT_EQ(list.task, 1u);
        EXPECT_EQ(session.tasks.load(), 1u);
        EXPECT_FALSE(capture_busy.load());
        EXPECT_TRUE(list.rects.empty());
        // 0xDF is the command that ends a display list, the one command an empty list still holds.
        EXPECT_EQ(list.op_counts[0xDF], 1u);
        EXPECT_EQ(list.notes.size(), 1u);
        // The snapshot the interpreter saw is big-endian.
        EXPECT_EQ(list.rdram[0x600001], 7 + 3);
    });
}

TEST(CapturePath, DecodesTheTaskDisplayListFromGuestMemory) {
    run_on_guest_thread([](auto&, uint8_t* rdram) {
        GraphicsTaskFixture task(rdram);
        Session& session = Session::instance();
        // Stored before the capture because the draw list records the field count found at that
        // time.
        session.vi_fields.store(41);
        install_list(task, [&](DisplayListWriter& dl, MemoryImage& image) {
            // Sixteen 16-bit texels take 32 bytes, the length installed on the next line. 0xF801
            // is opaque red in 5-5-5-1 format.
            image.write_texels(0x400000, 2, std::vector<uint32_t>(16, 0xF801));
            task.install(image, 0x400000, 32);
            // Segment 4 is set before the texture image is named, since segmented(4, 0) resolves
            // through it to 0x400000.
            dl.segment(4, 0x400000).color_image(direct(0x300000), 320).other_modes(cycle_copy, 0);
            // Tile 7 only serves the load of 4 x 4 texels. A row is 4 x 2 = 8 bytes, which is one
            // 64-bit TMEM word, hence a line of 1. Tile 0 then describes the same texels for
            // drawing.
            dl.texture_image(0, 2, 4, segmented(4, 0)).set_tile({.tile = 7, .line = 1}).load_tile(7, 0, 0, 3, 3);
            dl.set_tile({.tile = 0, .line = 1}).tile_size(0, 0, 0, 3, 3);
            // Copy mode moves four pixels per step, so a dsdx of 4 advances one texel per pixel.
            // Its right and lower edges are inclusive: 8 to 11.75 covers pixels 8 to 11.
            dl.texture_rectangle({.x0 = 8, .y0 = 4, .x1 = 11.75, .y1 = 7.75, .dsdx = 4});
            dl.call(direct(list_physical + 0x200)).end();
            DisplayListWriter called(image, list_physical + 0x200);
            called.texture_rectangle({.x0 = 20, .y0 = 4, .x1 = 23.75, .y1 = 7.75, .dsdx = 4}).end();
            // The called list lies 0x200 bytes past the start of the main one, outside the range
            // that install_list copies, so it is installed here.
            task.install(image, list_physical + 0x200, 32);
        });
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        ASSERT_EQ(session.failure_message(), "");
        const DrawList& list = *pending_frame.draw_list;
        EXPECT_EQ(list.task, 1u);
        EXPECT_EQ(list.vi_field, 41u);
        ASSERT_EQ(list.rects.size(), 2u);
        EXPECT_EQ(list.rects[0].target, (vorn::gfx::ColorTarget{0x300000, 320, 0, 2}));
        // Rectangle coordinates carry two fraction bits: 20 x 4 = 80.
        EXPECT_EQ(list.rects[1].ulx, 80);
        EXPECT_EQ(list.rects[1].pc, list_physical + 0x200);
        ASSERT_EQ(list.textures.size(), 1u);
        EXPECT_EQ(list.textures[0].tmem[0], 0xF8) << "the texture came from guest memory";
        // No load happens between the two rectangles, so both must refer to the single decoded
        // texture, even though the second comes from the called list.
        EXPECT_EQ(list.rects[0].texture, list.rects[1].texture);
    });
}

TEST(CapturePath, WritesBackExactlyTheRenderedRangesAndKeepsGuestWritesElsewhere) {
    run_on_guest_thread([](auto& scenario, uint8_t* rdram) {
        GraphicsTaskFixture task(rdram);
        constexpr uint32_t framebuffer = 0x80300000;
        // Rows are 16 pixels of two bytes, so pixel(2, 2) is 34 x 2 = 0x44 bytes into the
        // framebuffer.
        const auto pixel = [](uint32_t x, uint32_t y) { return framebuffer + (y * 16 + x) * 2; };
        // A guest thread of higher priority writes guest memory when a host
        // message reaches it, which the capture's runtime service delivers
        // while the task is decoded.
        const uint32_t queue = scenario.create_queue(2);
        const uint32_t writer = scenario.create_thread(2, 20, [queue, pixel](uint8_t* memory, vrt_context*) {
            for (;;) {
                guestos::receive_message(memory, queue, 0, 1);
                vrt::write_u32(memory, 0x80003000, 0x12345678);
                vrt::write_u16(memory, pixel(3, 2), 0xAAAA);  // drawn over by the task
                vrt::write_u16(memory, pixel(1, 2), 0xBBBB);  // beside what the task draws
                scenario_written.store(true);
            }
        });
        guestos::start_thread(rdram, writer);
        // The message is queued before the capture starts, but the writer receives it only when
        // the runtime's service hands it over.
        guestos::enqueue_external_message(queue, 1, false, guestos::ExternalMessageKind::si);
        install_list(task, [&](DisplayListWriter& dl, MemoryImage& image) {
            // A 1024 x 1024 background keeps the decoding busy past the
            // service interval; it draws 16 x 8 pixels below the rest.
            write_background_object(image, 0x500000, {.image_w = 1024, .image_h = 1024, .frame_y = 40, .frame_w = 16,
                                                      .frame_h = 8, .image = direct(0x400000), .format = 4, .size = 0});
            // These 40 bytes are the background object itself. It lies clear of its image, which
            // at 4 bits per texel takes 512 KiB, from 0x400000 up to 0x480000.
            task.install(image, 0x500000, 40);
            dl.color_image(direct(framebuffer & 0x1FFFFFFF), 16).other_modes(cycle_copy, 0);
            dl.background_copy(direct(0x500000));
            dl.other_modes(cycle_one, 0).combine(combine_primitive).primitive({255, 0, 0, 255});
            // In one-cycle mode the right and lower edges are exclusive, so this draws just the
            // four pixels x = 2 to 5 of row 2. Primitive red 255 with full alpha becomes 0xF801.
            dl.texture_rectangle({.x0 = 2, .y0 = 2, .x1 = 6, .y1 = 3}).end();
        });
        capture_graphics_task(Session::instance(), rdram, task.task(), task.microcode_sha1);
        ASSERT_EQ(Session::instance().failure_message(), "");
        // Stops here if the writer never ran, because the checks of its values would then fail for
        // a reason unrelated to the write-back.
        ASSERT_TRUE(scenario_written.load()) << "the writer did not run during the capture";
        EXPECT_EQ(vrt::read_u32(rdram, 0x80003000), 0x12345678u);
        // The snapshot was decoded without this value. Writing back a whole row or the whole
        // framebuffer, instead of the drawn bytes alone, would lose it.
        EXPECT_EQ(vrt::read_u16(rdram, pixel(1, 2)), 0xBBBB);
        for (uint32_t x = 2; x < 6; ++x) {
            EXPECT_EQ(vrt::read_u16(rdram, pixel(x, 2)), 0xF801) << x;
        }
        EXPECT_EQ(vrt::read_u16(rdram, pixel(6, 2)), 0u);
        const auto& writes = pending_frame.frame->output.writes;
        // Ranges are in address order, not drawing order: the background is drawn first but listed
        // second. It fills the full 16-pixel width, so its eight rows touch and form one range of
        // 256 bytes at offset 0x500.
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], (vorn::gfx::WriteRange{(pixel(2, 2) & 0x1FFFFFFF), 8}));
        EXPECT_EQ(writes[1], (vorn::gfx::WriteRange{(pixel(0, 40) & 0x1FFFFFFF), 16 * 8 * 2}));
        EXPECT_EQ(pending_frame.frame->output.pixels_written, 4u + 128u);
    });
}

// One way to make a capture fail: arrange spoils the valid task or the capture state, and message
// is the exact session failure expected from it.
struct FailureCase {
    const char* name;
    std::function<void(GraphicsTaskFixture&)> arrange;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CaptureFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CaptureFailure, BecomesTheSessionFailureAndLeavesMemoryAlone) {
    run_on_guest_thread([](auto&, uint8_t* rdram) {
        GraphicsTaskFixture task(rdram);
        // Runs before the memory copy is taken, so the guest words a case changes on purpose do
        // not count as changes made by the capture.
        GetParam().arrange(task);
        const std::vector<uint8_t> before = task.ram();
        capture_graphics_task(Session::instance(), rdram, task.task(), task.microcode_sha1);
        EXPECT_EQ(Session::instance().failure_message(), GetParam().message);
        const std::vector<uint8_t> after = task.ram();
        // Finds the first differing byte so that a failure can report its offset. Both copies have
        // to be of equal length for this call.
        const auto differs = std::mismatch(before.begin(), before.end(), after.begin());
        EXPECT_EQ(differs.first, before.end()) << "first change at " << std::hex << (differs.first - before.begin());
        // A capture failure also ends the runtime, besides recording its message.
        EXPECT_TRUE(vrt::runtime_exited.load());
    });
}

// The last argument turns each case's name into part of the test name, so names have to be unique
// and made of letters, digits or underscores. Size 4095 is one byte short of the expected 4096.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureFailure,
    ::testing::Values(
        FailureCase{"Busy", [](auto&) { capture_busy.store(true); }, "Overlapping guest graphics submission"},
        FailureCase{"NotGraphics", [](auto& t) { t.set_word(0, 2); }, "Unknown graphics task"},
        FailureCase{"MicrocodeSize", [](auto& t) { t.set_word(5, 4095); }, "Unknown graphics task"},
        FailureCase{"Digest", [](auto& t) { t.microcode_sha1[0] ^= 1; }, "Graphics microcode identity mismatch"},
        FailureCase{"RefusedDisplayList",
                    [](auto& t) {
                        // The unknown command is the second one, at 0x680000 + 8. The first is
                        // overwritten with a pipe sync, which decodes without effect, so the
                        // message must name the PC of the refused command and not the list's
                        // start.
                        vrt::write_u32(t.rdram, GraphicsTaskFixture::display_list + 8, 0x01020304);
                        vrt::write_u32(t.rdram, GraphicsTaskFixture::display_list + 12, 0x05060708);
                        vrt::write_u32(t.rdram, GraphicsTaskFixture::display_list, 0xE7000000);
                    },
                    "Unsupported GBI operation at PC 0x680008 words 1020304 5060708"},
        FailureCase{"RefusedByTheRenderer",
                    [](auto& t) {
                        install_list(t, [](DisplayListWriter& dl, MemoryImage&) {
                            // Bit 0x10 of the low mode word turns on depth comparison. The
                            // commands themselves decode; it is the drawing with this mode that is
                            // refused.
                            dl.color_image(direct(0x300000), 320).other_modes(cycle_one, 0x10);
                            dl.combine(combine_primitive).texture_rectangle({.x1 = 4, .y1 = 4}).end();
                        });
                    },
                    "Depth comparison/update needs new evidence"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CapturePath, RecordsDrawnTargetsAndDropsTheOldestPast48) {
    run_on_guest_thread([](auto&, uint8_t* rdram) {
        Session& session = Session::instance();
        {
            // The block releases the lock before the capture, which updates the same map of
            // targets.
            std::lock_guard lock(session.scanout.mutex);
            for (uint32_t i = 0; i < 49; ++i) {
                // Equal tasks for the two lowest addresses; the lower one goes first.
                session.scanout.rendered_targets[0x1000 * (i + 1)] = i < 2 ? 5 : 10 + i;
            }
        }
        // The capture numbers its task 100, higher than all the seeded values, which run from 5 to
        // 58, so the targets it draws count as the newest.
        session.tasks.store(99);
        GraphicsTaskFixture task(rdram);
        install_list(task, [](DisplayListWriter& dl, MemoryImage&) {
            dl.other_modes(cycle_one, 0).combine(combine_primitive);
            dl.color_image(direct(0x200000), 320).texture_rectangle({.x1 = 1, .y1 = 1});
            dl.color_image(direct(0x2000), 320).texture_rectangle({.x1 = 1, .y1 = 1}).end();
        });
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        ASSERT_EQ(session.failure_message(), "");
        std::lock_guard lock(session.scanout.mutex);
        const auto& targets = session.scanout.rendered_targets;
        // 0x1000 goes out and 0x200000 comes in, while 0x2000 was already among the 49, so the
        // count ends where it began.
        EXPECT_EQ(targets.size(), 49u);
        EXPECT_EQ(targets.count(0x1000), 0u);  // dropped for the first rectangle
        EXPECT_EQ(targets.at(0x200000), 100u);
        EXPECT_EQ(targets.at(0x2000), 100u);  // re-recorded with the new task
        EXPECT_EQ(targets.count(0x3000), 1u);
    });
}

TEST(CapturePath, WaitsWhilePausedThenProceeds) {
    Session& session = Session::instance();
    // Paused before the guest thread exists, so the capture cannot slip through ahead of the
    // pause.
    session.set_user_paused(true);
    std::atomic<bool> captured{false};
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The flag is set only after the capture returns. If it is still false after 50 ms, the
        // capture is being held by the pause.
        EXPECT_FALSE(captured.load());
        session.set_user_paused(false);
    });
    run_on_guest_thread([&](auto&, uint8_t* rdram) {
        GraphicsTaskFixture task(rdram);
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        captured = true;
        EXPECT_NE(pending_frame.draw_list, nullptr);
    });
    // The thread refers to locals of this test, and destroying a joinable std::thread would end
    // the process.
    resume.join();
    EXPECT_EQ(session.failure_message(), "");
}

TEST(CapturePath, ATaskWhileAFrameIsPendingWaitsForTheGraphicsThread) {
    Session& session = Session::instance();
    std::atomic<int> captures{0};
    std::thread graphics([&] {
        // Waits until the first capture has left its frame pending, so that the 30 ms that follow
        // fall within the second capture's wait.
        while (captures.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(captures.load(), 1);  // the second capture is still waiting
        // Moving the first frame into the ring empties the pending place, which is what lets the
        // second capture go on.
        EXPECT_EQ(move_pending_frame_into_ring(session), std::optional<uint64_t>(1));
    });
    run_on_guest_thread([&](auto&, uint8_t* rdram) {
        GraphicsTaskFixture task(rdram);
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        captures = 1;
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        captures = 2;
        EXPECT_EQ(pending_frame.draw_list->task, 2u);
    });
    graphics.join();
    EXPECT_EQ(session.failure_message(), "");
}

TEST(CapturePath, AWaitForThePendingFrameEndsWhenTheRuntimeExits) {
    Session& session = Session::instance();
    run_on_guest_thread([&](auto& scenario, uint8_t* rdram) {
        GraphicsTaskFixture task(rdram);
        // Leaves a frame pending that no other thread will take, so only the runtime's exit can
        // end the next capture's wait.
        capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        std::thread quitter([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            vrt::quit();
        });
        bool terminated = false;
        try {
            capture_graphics_task(session, rdram, task.task(), task.microcode_sha1);
        } catch (const guestos::thread_terminated&) {
            terminated = true;
        }
        quitter.join();
        EXPECT_TRUE(terminated);
        // The busy flag has to be cleared on the exception path as well, or a later capture would
        // be reported as overlapping.
        EXPECT_FALSE(capture_busy.load());
        scenario.log("done");
    });
    EXPECT_EQ(session.failure_message(), "");
}

}  // namespace
}  // namespace vorn::desktop

namespace vorn::desktop {
namespace {

using ByteOrder = vorn::testing::GuestTest;

TEST_F(ByteOrder, WriteBackMatchesByteWiseCopiesAtEveryAlignment) {
    constexpr uint32_t base = 0x1000;
    std::vector<uint8_t> image(base + 256);
    for (size_t i = 0; i < image.size(); ++i) {
        // From the base on, the values checked run from 1 to 140. None is zero, so a byte that was
        // not copied cannot pass for one that was.
        image[i] = static_cast<uint8_t>(i + 1);
    }
    for (uint32_t offset = 0; offset < 8; ++offset) {
        // The lengths include nothing at all, less than one word, and both sides of 16, so that
        // head, body and tail of a copy are met at each offset.
        for (uint32_t length : {0u, 1u, 3u, 4u, 15u, 16u, 17u, 37u, 64u, 100u}) {
            std::memset(rdram + base, 0, 256);
            write_big_endian(rdram, image.data(), base + offset, length);
            // The furthest copy ends at 7 + 100 = 107, so checking 140 bytes also catches writes
            // past the end.
            for (uint32_t i = base; i < base + 140; ++i) {
                const uint8_t expected = i >= base + offset && i < base + offset + length ? image[i] : 0;
                // Words are kept in the host's little-endian order, so guest byte 0 lies at index
                // 3, byte 1 at 2, and so on.
                ASSERT_EQ(rdram[i ^ 3], expected) << offset << " " << length << " " << i;
            }
        }
    }
}

TEST_F(ByteOrder, SnapshotIsBigEndian) {
    vrt::write_u32(rdram, 0x80000000, 0x11223344);
    // The last word of the 8 MiB, so that a conversion stopping early is noticed.
    vrt::write_u32(rdram, 0x807FFFFC, 0xA1B2C3D4);
    std::vector<uint8_t> image(rdram_bytes);
    snapshot_big_endian(rdram, image.data());
    EXPECT_EQ(image[0], 0x11);
    EXPECT_EQ(image[3], 0x44);
    EXPECT_EQ(image[rdram_bytes - 4], 0xA1);
    EXPECT_EQ(image[rdram_bytes - 1], 0xD4);
}

}  // namespace
}  // namespace vorn::desktop
