// The touch controller over the real input model and a real layout file in a
// scratch storage folder, with a recording NativeApi, and the game views the
// touch tests start from.
#pragma once

#include <filesystem>
#include <string>

#include "input/input_model.h"
#include "shell/layout_store.h"
#include "shell/settings.h"
#include "shell/tests/support/recording_native.h"
#include "shell/tests/support/scratch_folder.h"
#include "shell/touch_controller.h"

namespace vorn::shell::testing {

inline constexpr const char* layout_file_name = "touch-layout-v2.json";

struct TouchRig {
    // `settings_text` holds "key=value" lines.
    explicit TouchRig(const std::string& settings_text = "") { settings.parse_text(settings_text); }

    std::filesystem::path layout_path() const { return folder.path() / layout_file_name; }

    ScratchFolder folder;
    input::InputModel model;
    RecordingNative native;
    Settings settings;
    FileLayoutStore store{folder.path() / layout_file_name};
    TouchController touch{&model, &native, &settings, &store};
};

// A running, unpaused game at field `now` showing a `width` x `height`
// image in mode `mode`, with a fresh interface report.
input::GameView running_view(double now, double width = 320, double height = 240, const char* mode = "game");

// The launcher: no game runs and there is no image.
input::GameView launcher_view();

}  // namespace vorn::shell::testing
