/*
 * Drives real windows on the virtual display and checks what they report about flags, size, focus,
 * mouse and cursor. Requests to the window system are answered later, so tests of focus or pointer
 * position let events arrive before they look.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/tests/support/window_fixture.h"

namespace vorn::platform {
namespace {

using Windows = testing::WindowTest;

// Lets the window system's replies arrive (focus, pointer crossing).
void settle() {
    // Fifty rounds of 5 ms give the replies at least 250 ms, and pumping each time takes in what
    // has come.
    for (int round = 0; round < 50; ++round) {
        pump_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST_F(Windows, FlagsSizeFocusAndMouse) {
    const auto window = make_window(400, 300, window_resizable | window_high_pixel_density);
    ASSERT_NE(window, nullptr);
    const uint32_t flags = window->flags();
    EXPECT_TRUE(flags & window_resizable);
    EXPECT_TRUE(flags & window_high_pixel_density);
    EXPECT_FALSE(flags & (window_hidden | window_minimized | window_occluded));
    int width = 0;
    int height = 0;
    EXPECT_TRUE(window->size(width, height));
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(window->pixel_density(), 1.0f);

    window->focus();
    window->warp_mouse(100, 50);
    // Without this wait the flags and the mouse position could still be those from before the two
    // requests.
    settle();
    EXPECT_TRUE(window->flags() & window_input_focus);
    // The same object has to come back, not merely a window with the same id.
    EXPECT_EQ(mouse_focus(), window.get());
    float x = 0;
    float y = 0;
    mouse_state(x, y);
    EXPECT_EQ(x, 100.0f);
    EXPECT_EQ(y, 50.0f);

    const auto hidden = make_window(50, 50, window_hidden);
    EXPECT_TRUE(hidden->flags() & window_hidden);
}

TEST_F(Windows, TheCursorHidesAndShows) {
    const auto window = make_window(100, 100);
    EXPECT_TRUE(cursor_visible());
    hide_cursor();
    EXPECT_FALSE(cursor_visible());
    // Also leaves the cursor visible again for whatever runs next.
    show_cursor();
    EXPECT_TRUE(cursor_visible());
}

// A plain test without the fixture, whose SetUp would ask for the display first. PATH is reduced
// to the temporary folder so that the search for Xvfb finds nothing.
TEST(VirtualDisplay, WithoutXvfbTheFailureNamesThePackage) {
    ::setenv("PATH", ::testing::TempDir().c_str(), 1);
    try {
        vorn::testing::use_virtual_display();
        ADD_FAILURE() << "a display without Xvfb";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Xvfb is not on PATH: window tests need the Debian package xvfb");
    }
}

}  // namespace
}  // namespace vorn::platform
