// The launcher panel frame by frame over a recording native interface: what
// it reads and in which order, the error and pause texts, the units of the
// output size, hover against the previous frame's buttons, the pressed
// button from a click or a running import, and dismissal for good after the
// first presented frame.
#include "shell/launcher_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shell/tests/support/launcher_native_fake.h"

namespace vorn::shell {
namespace {

using desktop::OverlayItem;
using Color = std::array<double, 4>;
using Strings = std::vector<std::string>;

// How a button looks: its border and face colours.
struct Look {
    Color border;
    Color face;

    // The defaulted comparison is exact on all eight doubles, so the constants below match only if
    // the panel uses the very same values.
    bool operator==(const Look&) const = default;
};

// GoogleTest finds this operator through the namespace of Look and prints both looks as numbers
// when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Look& look) {
    out << "border";
    for (double part : look.border) out << ' ' << part;
    out << ", face";
    for (double part : look.face) out << ' ' << part;
    return out;
}

// There is one pressed look for both buttons. Its border equals that of hovered_primary, so those
// two looks differ only in the face colour.
const Look pressed{{1.0, 0.82, 0.4, 1}, {0.95, 0.69, 0.16, 1}};
const Look hovered_primary{{1.0, 0.82, 0.4, 1}, {0.22, 0.16, 0.05, 1}};
const Look hovered_plain{{0.45, 0.6, 1.0, 1}, {0.07, 0.1, 0.26, 1}};
const Look idle_primary{{0.9, 0.72, 0.3, 1}, {0.1, 0.09, 0.06, 1}};
const Look idle_plain{{0.2, 0.34, 0.72, 1}, {0.035, 0.055, 0.15, 1}};

class LauncherPanelTest : public ::testing::Test {
protected:
    input::InputModel model;
    testing::LauncherNativeFake native;
    // The panel gets the addresses of the model and the native interface, so it is declared after
    // both: they are built before it and destroyed after it.
    LauncherPanel panel{&model, &native, true};

    LauncherPanelTest() {
        model.status_kind = static_cast<int32_t>(NoticeKind::progress);
        native.readiness = {true, true, false, false};  // both buttons, the ROM button recommended
    }

    // The body is the one wrapped text, drawn last.
    const OverlayItem* body() const {
        // The empty check has to come first, because back() on an empty vector is undefined. A
        // null result means the last item is not wrapped, which the tests read as no body text.
        if (panel.items.empty() || !panel.items.back().wrap) return nullptr;
        return &panel.items.back();
    }

    // The title is the item after the heading.
    std::string title() const {
        // The bound i + 1 < size() keeps the read of the next item in range. Written as size() - 1
        // it would wrap around to a huge number on an empty list.
        for (std::size_t i = 0; i + 1 < panel.items.size(); ++i) {
            if (panel.items[i].text == "DUNEHAVEN 64") return panel.items[i + 1].text;
        }
        return "<no heading>";
    }

    // The border and face quads are drawn just before a button's label.
    Look look_of(const std::string& label) const {
        // The search starts at 2 because a match reads the two items before it. The first text
        // item equal to the label wins.
        for (std::size_t i = 2; i < panel.items.size(); ++i) {
            if (panel.items[i].kind == desktop::overlay_text && panel.items[i].text == label) {
                return {panel.items[i - 2].color, panel.items[i - 1].color};
            }
        }
        // ASSERT macros need a function that returns void, so the failure is recorded here and an
        // all-zero look goes back to the caller.
        ADD_FAILURE() << "no button " << label;
        return {};
    }
};

TEST_F(LauncherPanelTest, FirstFrameShowsTheReadinessAndPublishesTheButtons) {
    // This replaces the fixture's readiness, under which two buttons are shown, and leaves the ROM
    // button alone on the panel.
    native.readiness = {};
    panel.update();

    // Comparing whole vectors checks the order and the number of the native calls, so a repeated
    // or an added query fails as well.
    EXPECT_EQ(native.calls, (Strings{"game_view", "output_size", "pending_import", "launch_readiness"}));
    EXPECT_EQ(title(), "Choose your NTSC-U ROM");
    ASSERT_EQ(model.launcher_buttons.size(), 1u);
    EXPECT_EQ(model.launcher_buttons[0].label, "Select ROM");
    // Positions are button centres: 480 is the middle of the 960-unit reference width.
    EXPECT_DOUBLE_EQ(model.launcher_buttons[0].x, 480);
    EXPECT_DOUBLE_EQ(model.launcher_buttons[0].y, 288);
    EXPECT_EQ(look_of("Select ROM"), idle_primary);
    EXPECT_FALSE(panel.dismissed);
}

// One panel runs through all the rows, so each row sets the status, both flags and the error
// again. Otherwise a value from the row before would leak into the next.
TEST_F(LauncherPanelTest, TextComesFromTheErrorThePauseOrTheStatus) {
    struct Case {
        const char* name;
        int32_t status_kind;
        std::string status_text;
        bool running;
        bool paused;
        std::string error;
        std::string title;
        std::string body;  // empty: no body item
        // The body sits at 105 in the error rows, which also show two buttons, and at 332 in the
        // rows that have a body but no buttons. It is not checked when the body is empty.
        double body_y;
        std::size_t buttons;
    };
    const Case cases[] = {
        {"one-line status", 1, "Loading ROM...", false, false, "", "Loading ROM...", "", 0, 0},
        {"status of two lines", 1, "Building\nstep 2", false, false, "", "Building", "step 2", 332, 0},
        {"the error wins over the status", 1, "Starting game...", true, false, "Module refused",
         "Cannot start the game", "Module refused", 105, 2},
        {"the error wins over the pause", 1, "Starting game...", true, true, "Runtime failure",
         "Cannot start the game", "Runtime failure", 105, 2},
        {"running and paused", 1, "Starting game...", true, true, "", "Paused", "Starting game...", 332, 0},
        {"paused but not running", 1, "Starting game...", false, true, "", "Starting game...", "", 0, 0},
        {"a paused progress text is not marked", 0, "Working", true, true, "", "Working", "", 0, 2},
        {"an error status", 2, "Bad ROM", false, false, "", "Cannot start the game", "Bad ROM", 105, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.status_kind = c.status_kind;
        model.status_text = c.status_text;
        native.view.running = c.running;
        native.view.paused = c.paused;
        native.view.error = c.error;
        panel.update();
        EXPECT_EQ(title(), c.title);
        if (c.body.empty()) {
            EXPECT_EQ(body(), nullptr);
        } else {
            // The assertion ends the test on null, because the next lines dereference the result.
            ASSERT_NE(body(), nullptr);
            EXPECT_EQ(body()->text, c.body);
            EXPECT_DOUBLE_EQ(body()->y, c.body_y);
        }
        EXPECT_EQ(model.launcher_buttons.size(), c.buttons);
    }
}

// Sizes are in units of a 960 by 720 picture and shrink as the output grows. At 1920 wide, 404 *
// 960 / 1920 gives 202; at 1440 tall, 58 * 720 / 1440 gives 29. The step of 70 from the first row
// at 288 halves to 35, so the second row lands on 253.
TEST_F(LauncherPanelTest, UnitsKeepButtonsProportionalToTheOutput) {
    struct Case {
        const char* name;
        OutputSize output;
        double width;
        double height;
        double second_row_y;
    };
    // A zero in either dimension selects the reference size for both: with {1920, 0} the width
    // stays 404 and is not halved.
    const Case cases[] = {
        {"reference size", {960, 720}, 404, 58, 218},
        {"twice as wide", {1920, 720}, 202, 58, 218},
        {"twice as tall", {960, 1440}, 404, 29, 253},
        {"no renderer yet", {0, 0}, 404, 58, 218},
        {"no height", {1920, 0}, 404, 58, 218},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        native.output = c.output;
        panel.update();
        // Both buttons are indexed below, so a shorter list has to stop the test here.
        ASSERT_EQ(model.launcher_buttons.size(), 2u);
        EXPECT_DOUBLE_EQ(model.launcher_buttons[0].width, c.width);
        EXPECT_DOUBLE_EQ(model.launcher_buttons[0].height, c.height);
        EXPECT_DOUBLE_EQ(model.launcher_buttons[1].y, c.second_row_y);
    }
}

TEST_F(LauncherPanelTest, HoverIsTestedAgainstThePreviousFramesButtons) {
    // Around the centre 480 the wide button spans 278 to 682 and the narrow one 379 to 581, so x =
    // 300 tells which frame's rectangle was used.
    model.hover = input::Point{300, 288};  // inside the 404-unit button, outside a 202-unit one
    panel.update();
    EXPECT_EQ(look_of("Select ROM"), idle_primary) << "nothing was published before the first frame";

    native.readiness = {true, false, false, false};  // the module becomes the recommended button
    // Size and recommendation change in the same frame. The new look shows that the colours follow
    // the current readiness while the hit test still uses the old rectangle.
    native.output = {1920, 720};
    panel.update();
    EXPECT_EQ(look_of("Select ROM"), hovered_plain) << "hit against last frame's 404-unit button";
    EXPECT_DOUBLE_EQ(model.launcher_buttons[0].width, 202);

    panel.update();
    EXPECT_EQ(look_of("Select ROM"), idle_plain) << "now tested against the 202-unit button";

    // One update is enough here, because the frame before already published the module button at
    // 218 with its current size.
    model.hover = input::Point{480, 218};
    panel.update();
    EXPECT_EQ(look_of("Select ROM"), idle_plain);
    EXPECT_EQ(look_of("Select game module"), hovered_primary);
}

TEST_F(LauncherPanelTest, MouseLeavingTheWindowDropsTheHover) {
    model.hover = input::Point{480, 288};
    // The first update only publishes the buttons; the second is the earliest that can find the
    // pointer over one of them.
    panel.update();
    panel.update();
    EXPECT_EQ(look_of("Select ROM"), hovered_primary);

    model.hover.reset();
    // Losing the hover takes a single frame, since without a pointer there is nothing to test
    // against the published buttons.
    panel.update();
    EXPECT_EQ(look_of("Select ROM"), idle_primary);
}

TEST_F(LauncherPanelTest, PressedComesFromTheClickElseFromTheRunningImport) {
    struct Case {
        const char* name;
        // The click is an index into the published buttons: 0 is the ROM button and 1 the module
        // button.
        std::optional<int32_t> click;
        std::optional<desktop::ImportKind> pending;
        Look rom;
        Look module;
        // A click already decides the pressed button, so in those rows the running import is not
        // even queried.
        bool asks_for_import;
    };
    const Case cases[] = {
        {"nothing pending", std::nullopt, std::nullopt, idle_primary, idle_plain, true},
        {"module import running", std::nullopt, desktop::ImportKind::game_module, idle_primary, pressed, true},
        {"ROM dialog open", std::nullopt, desktop::ImportKind::rom, pressed, idle_plain, true},
        {"the click wins over the import", 0, desktop::ImportKind::game_module, pressed, idle_plain, false},
        {"click on the module button", 1, std::nullopt, idle_primary, pressed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty click is written too, which removes the choice left by an earlier row.
        model.launcher_choice = c.click;
        native.pending = c.pending;
        // The recorder keeps adding calls, so it is cleared to let the search below see this frame
        // alone.
        native.calls.clear();
        panel.update();
        EXPECT_EQ(look_of("Select ROM"), c.rom);
        EXPECT_EQ(look_of("Select game module"), c.module);
        const bool asked = std::find(native.calls.begin(), native.calls.end(), "pending_import") != native.calls.end();
        EXPECT_EQ(asked, c.asks_for_import);
    }
}

// The first frame puts items and buttons in place, so the empty lists after the dismissal prove
// that they were removed and not merely never filled.
TEST_F(LauncherPanelTest, DismissedForGoodAfterTheFirstPresentedFrame) {
    panel.update();
    ASSERT_FALSE(panel.items.empty());
    ASSERT_FALSE(model.launcher_buttons.empty());

    native.view.presented = 1;
    native.calls.clear();
    panel.update();
    EXPECT_TRUE(panel.dismissed);
    EXPECT_TRUE(panel.items.empty());
    EXPECT_TRUE(model.launcher_buttons.empty());
    // The dismissing frame stops after reading the game view; output size, import and readiness
    // are no longer asked for.
    EXPECT_EQ(native.calls, Strings{"game_view"});

    // The game stops and fails later: the panel stays away and asks nothing.
    native.view.presented = 0;
    native.view.error = "Runtime failure";
    model.status_kind = 2;
    model.status_text = "Bad ROM";
    native.calls.clear();
    for (int frame = 0; frame < 3; ++frame) panel.update();
    EXPECT_TRUE(panel.items.empty());
    EXPECT_TRUE(model.launcher_buttons.empty());
    // Not even the game view is read, so the decision rests on the remembered dismissal and a
    // presented count back at 0 cannot undo it.
    EXPECT_TRUE(native.calls.empty());
}

}  // namespace
}  // namespace vorn::shell
