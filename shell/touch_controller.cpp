#include "shell/touch_controller.h"

#include <exception>
#include <utility>

#include "shell/layout_json.h"
#include "shell/setting_table.h"

namespace vorn::shell {

TouchController::TouchController(input::InputModel* model, NativeApi* native, const Settings* settings,
                                 LayoutStore* store)
    : model(model), native(native), settings(settings), store(store) {}

void TouchController::start() {
    // A file that cannot be read or parsed, and one whose "version" has a
    // type no reader accepts, both leave the defaults; the store has kept
    // such a file beside it, so the next save does not destroy it.
    bool loaded = true;
    try {
        model->pad.layout = layout_from_json(store->load());
    } catch (const std::exception&) {
        model->pad.layout = input::make_touch_layout(nullptr);
        loaded = false;
    }
    show_notice(loaded ? "" : "Layout could not be loaded; using defaults", notice_line_seconds);
    model->pad.visible =
        read_on_off(*settings, Setting::touch_pad) && read_text(*settings, Setting::gpu_probe).empty();
    build_hud();
}

bool TouchController::save_layout() {
    const std::optional<std::string> error = store->save(layout_to_json(model->pad.layout));
    show_notice(error ? *error : "Touch layout saved", notice_line_seconds);
    if (error) {
        native->log_warning("VORN " + notice);
    } else {
        native->log_debug("VORN " + notice);
    }
    return !error;
}

void TouchController::stop() {
    model->pad.release_all();
    model->gestures.reset();
}

void TouchController::show_notice(std::string text, double seconds) {
    notice = std::move(text);
    notice_seconds = seconds;
}

}  // namespace vorn::shell
