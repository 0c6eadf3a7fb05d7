/*
 * Adapts the shell's native, input and touch objects to the app's abstract interfaces and supplies
 * the factory that builds them. Each adapter holds its shell object by value, so both live and die
 * together, and the calls pass straight through. The native part has to be built first: the other
 * two factory functions take it as an argument and hand its api() to their controllers.
 */
#include "desktop/app/program_parts.h"

#include <memory>

#include "shell/input_controller.h"
#include "shell/native.h"
#include "shell/touch_controller.h"

namespace vorn::app {
namespace {

class NativePart : public AppNative {
public:
    NativePart(shell::Settings& settings, shell::NativeHooks&& hooks) : native_(settings, std::move(hooks)) {}
    shell::NativeApi& api() override { return native_; }
    void configure() override { native_.configure(); }
    std::string storage_folder() const override { return native_.storage; }
    std::optional<desktop::RgbaImage> fetch_frame() override { return native_.fetch_frame(); }
    bool frame_present() const override { return native_.frame_present; }
    uint32_t image_width() const override { return native_.image_width; }
    uint32_t image_height() const override { return native_.image_height; }
    // Null, an empty object and an empty array mean no probe. A plain value such as 0 or false is
    // none of these, so it counts as armed.
    bool probe_armed() const override {
        const nlohmann::json& cases = native_.probe_cases;
        return !(cases.is_null() || ((cases.is_object() || cases.is_array()) && cases.empty()));
    }
    void capture_gpu_probe(const std::function<desktop::WindowReadback()>& read_window) override {
        native_.capture_gpu_probe(read_window);
    }
    void lifecycle_event(int event) override { native_.lifecycle_event(event); }
    void set_suspended(bool suspended) override { native_.set_suspended(suspended); }
    void shutdown() override { native_.shutdown(); }

private:
    shell::Native native_;
};

class InputPart : public AppInputController {
public:
    InputPart(input::InputModel* model, shell::NativeApi* native, shell::Settings* settings)
        : controller_(model, native, settings) {}
    void start() override { controller_.start(); }
    void update(double dt) override { controller_.update(dt); }
    void window_event(int kind) override { controller_.window_event(kind); }
    // An event without an action reaches the controller with an empty name. The event itself goes
    // by reference, so the caller sees what the controller changes in it.
    void handle_action(shell::ActionEvent& event) override {
        controller_.handle_action(event.action.value_or(""), event);
    }
    void stop() override { controller_.stop(); }

private:
    shell::InputController controller_;
};

class TouchPart : public AppTouchController {
public:
    TouchPart(input::InputModel* model, shell::NativeApi* native, shell::Settings* settings,
              shell::LayoutStore* store)
        : controller_(model, native, settings, store) {}
    void start() override { controller_.start(); }
    void update(double dt) override { controller_.update(dt); }
    bool handle_action(shell::ActionEvent& event) override { return controller_.handle_action(event); }
    void stop() override { controller_.stop(); }
    // Hands out the controller's own list without a copy; the reference is valid only while this
    // part lives.
    const std::vector<desktop::OverlayItem>& layer() const override { return controller_.items; }

private:
    shell::TouchController controller_;
};

}  // namespace

ShellFactory program_shell_factory() {
    ShellFactory factory;
    // The hooks are moved through to the shell object, so the caller's copy is used up.
    factory.native = [](shell::Settings& settings, shell::NativeHooks&& hooks) {
        return std::make_unique<NativePart>(settings, std::move(hooks));
    };
    factory.input_controller = [](input::InputModel* model, AppNative& native, shell::Settings* settings) {
        // The address points into the native part, so it is good only while that part lives.
        return std::make_unique<InputPart>(model, &native.api(), settings);
    };
    factory.touch_controller = [](input::InputModel* model, AppNative& native, shell::Settings* settings,
                                  shell::LayoutStore* store) {
        return std::make_unique<TouchPart>(model, &native.api(), settings, store);
    };
    return factory;
}

}  // namespace vorn::app
