// The frame fetch over the real session's ring, VI record and scan-out
// tracker, filled as the runtime fills them, with frames rendered from
// display lists by the software renderer.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/frame_scanout.h"
#include "shell/native.h"
#include "shell/tests/support/frame_scenes.h"

namespace vorn::shell {
namespace {

using testing::FrameScene;
using testing::make_scene;
using testing::push_frame;
using testing::show;
using testing::vi_showing;

// Fills the process-wide session with tasks, VI states and CPU framebuffers, then checks which
// image the native interface's fetch returns and what it records. The first test runs a table of
// scenarios: each row gets a reset session and a new native interface, calls the fetch one or more
// times, and has its last result compared with an expected outcome. The second test follows one
// native interface through successive framebuffers. In both, a VI state has to be shown before the
// first task is pushed, and a task before the VI state that is meant to display it.
constexpr uint32_t buffer_a = 0x200000;
// A 320 x 240 image of 16-bit pixels takes 153600 bytes and the two addresses are 262144 bytes
// apart, so the buffers don't overlap.
constexpr uint32_t buffer_b = 0x240000;
constexpr uint32_t row_bytes = 320 * 2;
// Stands for scene a's expected pixels in the table below.
const std::vector<uint8_t> kImageA;

std::vector<uint8_t> solid(uint8_t r, uint8_t g, uint8_t b, size_t pixels) {
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < pixels; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    return rgba;
}

// Holds the shared session, one native interface and two ready scenes. The constructor doesn't
// create the native interface, so a test calls fresh_native() before its first fetch().
class FrameFetch : public ::testing::Test {
public:  // the scenarios below drive the rig
    // The session is a singleton that outlives each test, so what an earlier test left in it has
    // to go first.
    FrameFetch() { testing::reset_session(session); }

    std::optional<desktop::RgbaImage> fetch() { return native->fetch_frame(); }
    // Replacing the object starts its counters again, which lets every table row state absolute
    // values for presented and upload_bytes.
    void fresh_native() {
        native = std::make_unique<Native>(settings, NativeHooks{[] { return OutputSize{960, 720}; }, [](int32_t) {},
                                                                [] { return std::string("software"); }});
    }

    // A red 16-bit picture the guest wrote with the CPU into a framebuffer.
    void cpu_scanout(uint32_t address, uint64_t task) {
        auto scanout = std::make_shared<desktop::CpuScanout>();
        // A width of 320 and two bytes per pixel, matching the rendered scenes, so the VI state
        // that shows a scene can show this buffer too.
        scanout->target = {address, 320, 0, 2};
        scanout->rows = 240;
        // The task number ranks this buffer against a rendered image at the same address: with a
        // rendered task 1, a 1 here wins and a 0 loses.
        scanout->task = task;
        // Each pixel is the big-endian value 0xF801: five red bits set, green and blue clear,
        // alpha bit set. It converts to 255, 0, 0, 255, the colour solid() builds for the
        // comparison.
        for (int i = 0; i < 320 * 240; ++i) scanout->pixels.insert(scanout->pixels.end(), {0xF8, 0x01});
        // Stored last, once the target, rows and pixels are complete.
        session.scanout.store(std::move(scanout));
    }

    desktop::Session& session = desktop::Session::instance();
    Settings settings;
    std::unique_ptr<Native> native;
    FrameScene a = make_scene(1, buffer_a);
    FrameScene b = make_scene(2, buffer_b);
};

struct Outcome {
    // Three cases: no value means the fetch returns no image, an empty vector stands for scene a's
    // pixels, and anything else is compared as it is.
    std::optional<std::vector<uint8_t>> pixels;  // of the last fetch
    uint64_t task = 0;                           // of the chosen image
    bool frame_present = false;
    // Counts images handed out, not fetches: a fetch that finds nothing new leaves it alone.
    uint64_t presented = 0;
    std::string failure;
};

TEST_F(FrameFetch, TheImageTheViShows) {
    const std::vector<uint8_t> red = solid(255, 0, 0, 320 * 240);
    struct Scenario {
        std::string name;
        std::function<std::optional<desktop::RgbaImage>(FrameFetch&)> run;
        Outcome expected;
    };
    const std::vector<Scenario> scenarios = {
        {"a new rendered frame, then nothing new",
         [](FrameFetch& f) {
             push_frame(f.session, f.a, 1, 10);
             show(f.session, vi_showing(buffer_a), 10, 1);
             EXPECT_TRUE(f.fetch());
             // The field moves on but the framebuffer and task stay the same, so the second fetch
             // returns nothing while the frame still counts as present.
             show(f.session, vi_showing(buffer_a), 11, 1);
             return f.fetch();
         },
         {std::nullopt, 1, true, 1, ""}},
        {"a double buffer flipping back to the older image",
         [](FrameFetch& f) {
             push_frame(f.session, f.a, 1, 10);
             show(f.session, vi_showing(buffer_a), 10, 1);
             EXPECT_TRUE(f.fetch());
             push_frame(f.session, f.b, 2, 11);
             show(f.session, vi_showing(buffer_b), 11, 2);
             EXPECT_TRUE(f.fetch());
             // Scene a was already handed out once, yet it differs from the image presented last,
             // so it is returned again and the count reaches 3.
             show(f.session, vi_showing(buffer_a), 12, 2);
             return f.fetch();
         },
         {kImageA, 1, true, 3, ""}},
        {"a pixel-format change hides every older task",
         [](FrameFetch& f) {
             push_frame(f.session, f.a, 1, 10);
             show(f.session, vi_showing(buffer_a), 10, 1);
             EXPECT_TRUE(f.fetch());
             guestos::ViRegisters wide = vi_showing(buffer_a);
             // Setting both low bits selects 32-bit pixels. Going back to the 16-bit mode at field
             // 12 doesn't bring task 1 back, since it predates the change; a newer task would be
             // needed.
             wide.control |= 3;
             show(f.session, wide, 11, 1);
             show(f.session, vi_showing(buffer_a), 12, 1);
             return f.fetch();
         },
         {std::nullopt, 0, false, 1, ""}},
        {"an origin two rows into the image",
         [](FrameFetch& f) {
             push_frame(f.session, f.a, 1, 10);
             // The origin is given in segment form and lies 1280 bytes into the buffer. The fetch
             // still returns the whole image from its first row, not one shifted by two rows.
             show(f.session, vi_showing(0x80000000 | (buffer_a + 2 * row_bytes)), 10, 1);
             return f.fetch();
         },
         {kImageA, 1, true, 1, ""}},
        {"an origin three rows into the image",
         [](FrameFetch& f) {
             push_frame(f.session, f.a, 1, 10);
             show(f.session, vi_showing(buffer_a + 3 * row_bytes), 10, 1);
             return f.fetch();
         },
         {std::nullopt, 0, false, 0, ""}},
        {"a first target beyond 8 MiB and a second that fits",
         [](FrameFetch& f) {
             // From 0x780000 there are 524288 bytes left below 8 MiB, room for 256 rows of 2048
             // bytes, so 1000 rows run past the end. This target is passed over without a failure
             // and the scene's own target is used.
             const gfx::ColorTarget far{0x780000, 1024, 0, 2};
             push_frame(f.session, make_scene(1, buffer_a, 320, 240, &far, 1000), 1, 10);
             show(f.session, vi_showing(buffer_a), 10, 1);
             return f.fetch();
         },
         {kImageA, 1, true, 1, ""}},
        {"a target 1025 pixels wide",
         [](FrameFetch& f) {
             // The draw list is altered to be one pixel wider than the 1024 of the case above.
             // This one fails the session instead of being passed over.
             push_frame(f.session, f.a, 1, 10, true, [](gfx::DrawList& list) { list.rects[0].target.width = 1025; });
             show(f.session, vi_showing(buffer_a), 10, 1);
             return f.fetch();
         },
         {std::nullopt, 0, false, 0, "Unsupported native target extent"}},
        {"a task without its rendered frame",
         [](FrameFetch& f) {
             push_frame(f.session, f.a, 1, 10, false);
             show(f.session, vi_showing(buffer_a), 10, 1);
             return f.fetch();
         },
         {std::nullopt, 0, false, 0, "Live task lacks completed RDP result"}},
        {"a CPU framebuffer swapped at the rendered task wins",
         [](FrameFetch& f) {
             push_frame(f.session, f.a, 1, 10);
             show(f.session, vi_showing(buffer_a), 10, 1);
             f.cpu_scanout(buffer_a, 1);
             return f.fetch();
         },
         {red, 1, true, 1, ""}},
        {"a CPU framebuffer swapped before the rendered task loses",
         [](FrameFetch& f) {
             f.cpu_scanout(buffer_a, 0);
             push_frame(f.session, f.a, 1, 10);
             show(f.session, vi_showing(buffer_a), 10, 1);
             return f.fetch();
         },
         {kImageA, 1, true, 1, ""}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Some rows end with a failure message and the next row expects none, so the session has
        // to be reset for each row and not just once for the test.
        testing::reset_session(session);
        fresh_native();
        // The VI mode is set up before the first task.
        show(session, vi_showing(buffer_a), 1, 0);
        const std::optional<desktop::RgbaImage> image = scenario.run(*this);
        Outcome expected = scenario.expected;
        // The table can't name the fixture's scene, so the empty placeholder is swapped for its
        // pixels here, on a copy because the scenarios are const.
        if (expected.pixels && expected.pixels->empty()) expected.pixels = a.expected_rgba;
        EXPECT_EQ(image.has_value(), expected.pixels.has_value());
        if (image && expected.pixels) {
            EXPECT_EQ(image->width, 320u);
            EXPECT_EQ(image->height, 240u);
            EXPECT_TRUE(*image->pixels == *expected.pixels);
        }
        EXPECT_EQ(native->frame_present, expected.frame_present);
        // The task is compared just when a frame is expected; rows without one leave it at 0 as a
        // filler.
        if (expected.frame_present) {
            EXPECT_EQ(native->last_presented->task, expected.task);
        }
        EXPECT_EQ(native->presented, expected.presented);
        // Every image handed out adds its full RGBA size, 307200 bytes: the double-buffer row with
        // 3 images expects 921600.
        EXPECT_EQ(native->upload_bytes, expected.presented * 320 * 240 * 4);
        EXPECT_EQ(session.failure_message(), expected.failure);
        if (!expected.frame_present) {
            EXPECT_EQ(native->guest_ui.mode, "unknown");
        }
    }
}

TEST_F(FrameFetch, ACpuFramebufferInheritsTheRenderedFramesStateAndIsConvertedOnce) {
    fresh_native();
    show(session, vi_showing(buffer_a), 1, 0);
    push_frame(session, a, 1, 7);
    show(session, vi_showing(buffer_a), 7, 1);
    ASSERT_TRUE(fetch());
    // Task 2 is newer than the rendered task 1 at the same address, so the CPU pixels replace the
    // rendered ones while the state read with task 1 carries over.
    cpu_scanout(buffer_a, 2);
    show(session, vi_showing(buffer_a), 8, 2);
    const auto image = fetch();
    ASSERT_TRUE(image);
    EXPECT_TRUE(*image->pixels == solid(255, 0, 0, 320 * 240));
    EXPECT_EQ(native->minimap_view.field, 7u);  // from the rendered image of the same framebuffer
    EXPECT_EQ(native->guest_ui.field, 7u);
    // Kept for comparison: an equal value after the next fetch shows that the buffer wasn't
    // converted again, a different one that a new conversion took place.
    const auto converted = native->cpu_image;

    show(session, vi_showing(buffer_a), 9, 2);
    EXPECT_FALSE(fetch());
    EXPECT_EQ(native->cpu_image, converted);
    EXPECT_TRUE(native->frame_present);
    // One for the rendered image and one for the CPU framebuffer; the fetch that found nothing new
    // added none.
    EXPECT_EQ(native->presented, 2u);

    // A CPU framebuffer with no rendered image at its address starts fresh.
    cpu_scanout(buffer_b, 3);
    show(session, vi_showing(buffer_b), 10, 3);
    ASSERT_TRUE(fetch());
    EXPECT_NE(native->cpu_image, converted);
    EXPECT_EQ(native->guest_ui.mode, "unknown");
    EXPECT_EQ(native->guest_ui.field, 0u);
}

}  // namespace
}  // namespace vorn::shell
