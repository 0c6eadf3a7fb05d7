#include "platform/display.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/app.h"
#include "platform/events.h"
#include "platform/renderer.h"
#include "platform/window.h"
#include "testing/virtual_display/virtual_display.h"

namespace vorn::platform {
namespace {

// The X server ends under a window that is drawn into (as when the desktop
// session closes). The platform reports the loss once, makes no further
// calls into the window system, and the process lives on through the
// teardown: the window library's own handling would end it on the spot,
// and so would closing the video system, which talks to the lost server.
TEST(DisplayLoss, AnEndedServerIsReportedOnceAndThePlatformShutsDownWithoutIt) {
    vorn::testing::VirtualDisplay server("320x240x24");
    vorn::testing::use_server(server);
    ASSERT_TRUE(init(init_video | init_events)) << last_error();
    std::unique_ptr<Window> window = Window::create("vorn test", 320, 240, 0);
    ASSERT_NE(window, nullptr) << last_error();
    std::unique_ptr<Renderer> renderer = Renderer::create(*window, "software", false);
    ASSERT_NE(renderer, nullptr) << last_error();
    std::unique_ptr<Texture> texture = renderer->create_texture(64, 64, TextureAccess::streaming);
    ASSERT_NE(texture, nullptr) << last_error();
    EXPECT_EQ(display_name(), server.name());
    EXPECT_FALSE(display_lost());

    server.stop();
    // Frames go on until the platform has seen the connection break.
    Event event;
    int losses = 0;
    for (int frame = 0; frame < 1000 && losses == 0; ++frame) {
        renderer->clear();
        renderer->present();
        for (int waiting = 0; waiting < 100 && wait_event(event, 10); ++waiting) {
            losses += event.type == EventType::display_lost;
        }
    }
    EXPECT_EQ(losses, 1);
    EXPECT_TRUE(display_lost());
    EXPECT_EQ(display_name(), server.name());
    EXPECT_FALSE(poll_event(event));
    EXPECT_FALSE(wait_event(event, 10));

    renderer->present();
    texture.reset();
    renderer.reset();
    window.reset();
    shutdown();
    EXPECT_TRUE(display_lost());
}

}  // namespace
}  // namespace vorn::platform
