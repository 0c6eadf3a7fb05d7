/*
 * Adapts the shell's input and touch controllers to the application's abstract parts, so that
 * start-up, the frame loop and shut-down drive them through base pointers. Each part owns its
 * controller by value and passes calls on to it. The functions installed in the factory run later,
 * during start-up, once the native interface they take the API from exists.
 */
#include "app/controller_parts.h"

#include <memory>

#include "shell/input_controller.h"
#include "shell/touch_controller.h"

namespace vorn::app {
namespace {

class InputPart : public AppInputController {
public:
    InputPart(input::InputModel* model, shell::NativeApi* native, shell::Settings* settings)
        : controller_(model, native, settings) {}
    void start() override { controller_.start(); }
    void update(double dt) override { controller_.update(dt); }
    void window_event(int kind) override { controller_.window_event(kind); }
    void handle_action(shell::ActionEvent& event) override {
        // The controller takes the name apart from the event, so an event without an action
        // arrives with an empty name instead of dereferencing an empty optional.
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
    // Hands out the controller's own list, not a copy, so the reference must not outlive this
    // part.
    const std::vector<desktop::OverlayItem>& layer() const override { return controller_.items; }

private:
    shell::TouchController controller_;
};

}  // namespace

void add_shell_controllers(ShellFactory& factory) {
    factory.input_controller = [](input::InputModel* model, AppNative& native, shell::Settings* settings) {
        return std::make_unique<InputPart>(model, &native.api(), settings);
    };
    factory.touch_controller = [](input::InputModel* model, AppNative& native, shell::Settings* settings,
                                  shell::LayoutStore* store) {
        return std::make_unique<TouchPart>(model, &native.api(), settings, store);
    };
}

}  // namespace vorn::app
