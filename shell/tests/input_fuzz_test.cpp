// Mutated recipes played for a few hundred frames against scripted views of
// every kind (play screen, menus, paused, launcher): the frame update never
// crashes, only a pointer step of the wrong shape ends a frame with the JSON
// library's type error, and the guest only ever gets a 16-bit mask and a
// stick within [-1, 1]. Meant to run under the address and undefined-
// behaviour sanitizers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "files/files.h"
#include "shell/tests/support/fuzz.h"
#include "shell/tests/support/input_rig.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

constexpr int frames = 300;

input::GameView scripted_view(int frame) {
    input::GameView view = testing::running_view(frame);
    switch (frame / 40 % 5) {
        case 1:
            view.ui_mode = "menu";
            view.ui_token = frame % 80 < 60 ? 264 : 256;
            view.ui_items = {{.id = 1, .group = 1, .x0 = 0, .y0 = 0, .x1 = 160, .y1 = 120, .selected = true},
                             {.id = 2, .group = 1, .x0 = 160, .y0 = 0, .x1 = 320, .y1 = 120}};
            break;
        case 2:
            view.minimap = input::UiRect{250, 170, 320, 240, 1};
            view.camera_valid = true;
            break;
        case 3:
            view.paused = frame % 2 == 0;
            break;
        case 4:
            view = testing::launcher_view();
            view.fields = frame;
            break;
        default:
            break;
    }
    return view;
}

bool sound(const testing::ControllerCall& call) {
    return call.buttons <= 0xFFFF && std::fabs(call.stick_x) <= 1 && std::fabs(call.stick_y) <= 1;
}

TEST(InputFuzz, MutatedRecipesNeverBreakTheUpdate) {
    const size_t runs = testing::fuzz("recipe", testing::CorpusKind::json, [](const std::string& text) {
        testing::InputRig rig("vorn.debug_input=1");
        rig.native.accept_requests = true;
        try {
            read_input_recipe(text, rig.controller.steps);
        } catch (const files::Error& error) {
            EXPECT_EQ(error.fault(), files::Fault::not_json) << error.what();
        } catch (const nlohmann::json::exception&) {
            // The reader's own errors; the steps read before stay.
        }
        for (int frame = 0; frame < frames; ++frame) {
            try {
                rig.frame(scripted_view(frame));
            } catch (const nlohmann::json::type_error& error) {
                EXPECT_EQ(error.id, 302) << error.what();
            }
        }
        for (const testing::ControllerCall& call : rig.native.controllers) {
            ASSERT_TRUE(sound(call)) << call.buttons << " " << call.stick_x << " " << call.stick_y;
        }
    });
    EXPECT_GT(runs, 0u);
}

}  // namespace
}  // namespace vorn::shell
