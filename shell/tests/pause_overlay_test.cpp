// The pause banner's text for each state of the game and the session.
#include <gtest/gtest.h>

#include <string>

#include "shell/pause_overlay.h"
#include "shell/tests/support/recording_native.h"

namespace vorn::shell {
namespace {

// Each test builds a PauseOverlay over an input model and a recording native, writes the state it
// wants into both, calls update() and reads the banner's text. The native's view says whether
// frames were presented, an error is set, a game runs and it is paused; the model says whether the
// user asked for the pause. The banner's place, size and colour are set at construction, and
// update() is expected to change the text alone.
constexpr const char* user_pause = "Paused \xE2\x80\x94 press P to resume";

TEST(PauseOverlay, TheBannerIsBuiltOnceAsAWrappedWhiteTextInTheMiddle) {
    input::InputModel model;
    testing::RecordingNative native;
    const PauseOverlay overlay(&model, &native);
    const desktop::OverlayItem& banner = overlay.banner;
    EXPECT_EQ(banner.kind, desktop::overlay_text);
    EXPECT_TRUE(banner.visible);
    EXPECT_EQ(banner.x, 480);
    EXPECT_EQ(banner.y, 360);
    EXPECT_EQ(banner.width, 840);
    EXPECT_EQ(banner.height, 600);
    EXPECT_EQ(banner.text_size, 1);
    EXPECT_EQ(banner.color, (std::array<double, 4>{1, 1, 1, 1}));
    EXPECT_TRUE(banner.wrap);
    EXPECT_EQ(banner.text, "");
}

TEST(PauseOverlay, TheTextFollowsTheFramesView) {
    struct Case {
        const char* name;
        double presented;
        const char* error;
        bool running;
        bool paused;
        bool user_paused;
        const char* text;
    };
    // An error outranks the pause texts and outlives the game, but with presented at 0 even an
    // error stays hidden. The last row has the user's flag set while the view is not paused: the
    // view decides whether a pause text shows, the user's flag only which one.
    const Case cases[] = {
        {"before the first frame", 0, "", true, true, true, ""},
        {"an error before the first frame", 0, "Runtime failure", true, true, false, ""},
        {"an error while paused", 5, "Runtime failure", true, true, true, "Runtime failure"},
        {"an error after the game stopped", 5, "Runtime failure", false, false, false, "Runtime failure"},
        {"paused by the user", 5, "", true, true, true, user_pause},
        {"paused by a minimized window", 5, "", true, true, false, "Paused"},
        {"paused but no game runs", 5, "", false, true, true, ""},
        {"running", 5, "", true, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input::InputModel model;
        testing::RecordingNative native;
        PauseOverlay overlay(&model, &native);
        // A new banner is already empty, so without this the rows that expect "" would pass even
        // if update() wrote nothing.
        overlay.banner.text = "stale";
        native.view.presented = c.presented;
        native.view.error = c.error;
        native.view.running = c.running;
        native.view.paused = c.paused;
        model.paused = c.user_paused;
        overlay.update();
        EXPECT_EQ(overlay.banner.text, c.text);
        EXPECT_EQ(overlay.banner.x, 480) << "only the text changes";
        EXPECT_TRUE(overlay.banner.visible);
    }
}

TEST(PauseOverlay, ResumingEmptiesTheBannerInTheNextFrame) {
    input::InputModel model;
    testing::RecordingNative native;
    PauseOverlay overlay(&model, &native);
    native.view.presented = 1;
    native.view.running = true;
    native.view.paused = true;
    model.paused = true;
    overlay.update();
    EXPECT_EQ(overlay.banner.text, user_pause);
    // The dash is the one multi-byte character: 28 bytes in all.
    EXPECT_EQ(overlay.banner.text.size(), 28u);
    // "Paused " fills bytes 0 to 6, so the dash's three UTF-8 bytes start at offset 7.
    EXPECT_EQ(overlay.banner.text.substr(7, 3), "\xE2\x80\x94");
    native.view.paused = false;
    model.paused = false;
    overlay.update();
    EXPECT_EQ(overlay.banner.text, "");
}

}  // namespace
}  // namespace vorn::shell
