// A test with the video system running on the test process's own virtual
// display, and helpers to make windows and renderers on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/app.h"
#include "platform/renderer.h"
#include "platform/window.h"
#include "testing/virtual_display/virtual_display.h"

namespace vorn::platform::testing {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::testing::use_virtual_display();
        ASSERT_TRUE(init(init_video)) << last_error();
    }
    void TearDown() override { shutdown(); }

    static std::unique_ptr<Window> make_window(int width, int height, uint32_t flags = 0) {
        std::unique_ptr<Window> window = Window::create("vorn test", width, height, flags);
        EXPECT_NE(window, nullptr) << last_error();
        return window;
    }
};

}  // namespace vorn::platform::testing
