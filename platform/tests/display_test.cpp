#include "platform/display.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/app.h"
#include "platform/events.h"
#include "platform/renderer.h"
#include "platform/window.h"
#include "testing/virtual_display/virtual_display.h"

// Last: Xlib's macros (None, Status, Bool) clash with names in the headers above.
#include <X11/Xlib.h>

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

// The top-level X window with this title, as another client sees it; None
// when there is none.
::Window window_named(::Display* display, const std::string& title) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    ::Window found = None;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return None;
    for (unsigned int k = 0; k < count && found == None; ++k) {
        char* name = nullptr;
        if (XFetchName(display, children[k], &name) != 0 && name != nullptr) {
            if (title == name) found = children[k];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Another client destroys the window that is drawn into (a window manager
// that misbehaves, `xdotool windowclose`). The window library's use of the
// dead window raises X errors, whose default handling ends the process; the
// platform reports the loss once instead, events go on, and the process
// lives on through the teardown. An OpenGL renderer gets a window system
// window of its own in place of the first.
class WindowLoss : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowLoss, AWindowAnotherClientDestroysIsReportedOnceAndThePlatformShutsDown) {
    vorn::testing::VirtualDisplay server("320x240x24");
    vorn::testing::use_server(server);
    ASSERT_TRUE(init(init_video | init_events)) << last_error();
    std::unique_ptr<Window> window = Window::create("vorn test", 320, 240, 0);
    ASSERT_NE(window, nullptr) << last_error();
    std::unique_ptr<Renderer> renderer = Renderer::create(*window, GetParam(), false);
    if (renderer == nullptr && std::string(GetParam()) != "software") {
        GTEST_SKIP() << "no " << GetParam() << " renderer here: " << last_error();
    }
    ASSERT_NE(renderer, nullptr) << last_error();
    std::unique_ptr<Texture> texture = renderer->create_texture(64, 64, TextureAccess::streaming);
    ASSERT_NE(texture, nullptr) << last_error();
    renderer->present();

    ::Display* other = XOpenDisplay(server.name().c_str());
    ASSERT_NE(other, nullptr);
    const ::Window id = window_named(other, "vorn test");
    ASSERT_NE(id, static_cast<::Window>(None));
    XDestroyWindow(other, id);
    XCloseDisplay(other);  // flushes the request

    // The window library's own use of the dead window tells, drawing or not.
    Event event;
    int losses = 0;
    for (int waiting = 0; waiting < 1000 && losses == 0; ++waiting) {
        if (wait_event(event, 10)) losses += event.type == EventType::window_destroyed;
    }
    EXPECT_EQ(losses, 1);
    EXPECT_TRUE(window_destroyed());
    EXPECT_FALSE(display_lost());
    Event pushed;
    pushed.type = EventType::quit;
    ASSERT_TRUE(push_event(pushed)) << last_error();
    renderer->clear();
    renderer->present();  // into the dead window
    bool quit = false;
    for (int waiting = 0; waiting < 1000 && !quit; ++waiting) {
        if (wait_event(event, 10)) {
            quit = event.type == EventType::quit;
            losses += event.type == EventType::window_destroyed;
        }
    }
    EXPECT_TRUE(quit) << "events go on after the loss";
    EXPECT_EQ(losses, 1);

    texture.reset();
    renderer.reset();
    window.reset();
    shutdown();
    EXPECT_TRUE(window_destroyed());
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowLoss, ::testing::Values("software", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vorn::platform
