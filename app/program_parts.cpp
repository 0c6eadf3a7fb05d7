/*
 * Puts the shell's native interface behind the application's abstract one and assembles the
 * factory that start-up uses. The part owns the native object and forwards to its methods and
 * public fields, so the getters show its current state. Making the part does not configure it:
 * start-up calls configure() next, before it reads the storage folder.
 */
#include "app/program_parts.h"

#include <memory>

#include "app/controller_parts.h"
#include "shell/native.h"

namespace vorn::app {
namespace {

class NativePart : public AppNative {
public:
    NativePart(shell::Settings& settings, shell::NativeHooks&& hooks) : native_(settings, std::move(hooks)) {}
    shell::NativeApi& api() override { return native_; }
    void configure() override { native_.configure(); }
    std::string storage_folder() const override { return native_.storage; }
    std::optional<std::string> storage_refusal() const override { return native_.storage_refusal; }
    std::optional<desktop::RgbaImage> fetch_frame() override { return native_.fetch_frame(); }
    bool frame_present() const override { return native_.frame_present; }
    uint32_t image_width() const override { return native_.image_width; }
    uint32_t image_height() const override { return native_.image_height; }
    bool probe_armed() const override {
        // Null, {} and [] mean that no probe is armed. Any other value counts as armed, even a
        // plain number or string, because emptiness is only asked of objects and arrays.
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

}  // namespace

ShellFactory program_shell_factory() {
    ShellFactory factory;
    factory.native = [](shell::Settings& settings, shell::NativeHooks&& hooks) {
        return std::make_unique<NativePart>(settings, std::move(hooks));
    };
    // Sets the other two functions; start-up calls all three, and calling an empty std::function
    // throws std::bad_function_call.
    add_shell_controllers(factory);
    return factory;
}

}  // namespace vorn::app
