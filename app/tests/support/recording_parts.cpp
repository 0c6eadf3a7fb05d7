/*
 * Supplies native, input and touch parts that write what the application asks of them into one
 * shared Recorder, and the AppRig that runs the application with them. recording_factory hands the
 * parts to app_init, and their calls land in a single list, so the order across parts can be
 * checked. The parts hold the Recorder by reference, so it must outlive them. The rig also owns
 * the scratch storage folder, which it removes after quitting.
 */
#include "recording_parts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/app_callbacks.h"
#include "app/controller_parts.h"
#include "app/program_parts.h"

namespace vorn::app::testing {
namespace {

// Offers no image and never refuses the storage, so frames run without content. Creating the
// storage folder is the one thing it does for real.
class RecordingAppNative : public AppNative {
public:
    RecordingAppNative(Recorder& recorder, shell::Settings& settings) : recorder_(recorder), settings_(settings) {
        // Lets a test reach the native interface directly. The pointer is good only while this
        // object lives.
        recorder_.api = &api_;
    }
    shell::NativeApi& api() override { return api_; }
    void configure() override {
        // As the shell does: the folder must exist or be creatable.
        storage_ = settings_.get_string("vorn.storage", "");
        // This overload throws on failure, so a recorded "native.configure" means that the folder
        // exists.
        std::filesystem::create_directories(storage_);
        recorder_.calls.push_back("native.configure");
    }
    std::string storage_folder() const override { return storage_; }
    std::optional<std::string> storage_refusal() const override { return std::nullopt; }
    std::optional<desktop::RgbaImage> fetch_frame() override {
        recorder_.calls.push_back("native.fetch_frame");
        return std::nullopt;
    }
    bool frame_present() const override { return false; }
    uint32_t image_width() const override { return 0; }
    uint32_t image_height() const override { return 0; }
    bool probe_armed() const override { return recorder_.probe_armed; }
    // The read-back function is ignored, so recording a capture never touches the window.
    void capture_gpu_probe(const std::function<desktop::WindowReadback()>&) override {
        recorder_.calls.push_back("native.capture_gpu_probe");
    }
    void lifecycle_event(int event) override {
        recorder_.calls.push_back("native.lifecycle " + std::to_string(event));
    }
    void set_suspended(bool suspended) override {
        recorder_.calls.push_back(std::string("native.suspended ") + (suspended ? "1" : "0"));
    }
    void shutdown() override { recorder_.calls.push_back("native.shutdown"); }

private:
    Recorder& recorder_;
    shell::Settings& settings_;
    shell::testing::RecordingNative api_;
    std::string storage_;
};

class RecordingInput : public AppInputController {
public:
    explicit RecordingInput(Recorder& recorder) : recorder_(recorder) {}
    void start() override { recorder_.calls.push_back("input.start"); }
    void update(double) override {
        recorder_.calls.push_back("input.update");
        // Calling an empty std::function would throw, so a test that sets no hook needs this
        // check. The hook runs after the update has been recorded.
        if (recorder_.on_input_update) {
            recorder_.on_input_update();
        }
    }
    void window_event(int kind) override { recorder_.calls.push_back("input.window " + std::to_string(kind)); }
    void handle_action(shell::ActionEvent& event) override { recorder_.actions.push_back({"input", event}); }
    void stop() override { recorder_.calls.push_back("input.stop"); }

private:
    Recorder& recorder_;
};

class RecordingTouch : public AppTouchController {
public:
    explicit RecordingTouch(Recorder& recorder) : recorder_(recorder) {}
    void start() override { recorder_.calls.push_back("touch.start"); }
    void update(double) override { recorder_.calls.push_back("touch.update"); }
    // The action is recorded before touch_consumes is asked, so consumed actions are listed too.
    // With no predicate set, nothing is consumed.
    bool handle_action(shell::ActionEvent& event) override {
        recorder_.actions.push_back({"touch", event});
        return recorder_.touch_consumes && recorder_.touch_consumes(event);
    }
    void stop() override { recorder_.calls.push_back("touch.stop"); }
    // Counting works in a const method because the recorder is held by reference. The returned
    // list stays empty.
    const std::vector<desktop::OverlayItem>& layer() const override {
        ++recorder_.touch_layer_reads;
        return items_;
    }

private:
    Recorder& recorder_;
    std::vector<desktop::OverlayItem> items_;
};

}  // namespace

// Keeps the order of arrival and leaves out what the touch controller received.
std::vector<shell::ActionEvent> Recorder::input_actions() const {
    std::vector<shell::ActionEvent> seen;
    for (const Received& received : actions) {
        if (received.receiver == "input") {
            seen.push_back(received.event);
        }
    }
    return seen;
}

// Matches the whole text, so the argument is part of it: "native.suspended 1" is found,
// "native.suspended" alone is not.
bool Recorder::called(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

ShellFactory recording_factory(Recorder& recorder) {
    ShellFactory factory;
    factory.native = [&recorder](shell::Settings& settings, shell::NativeHooks&& hooks) {
        // Keeping the hooks lets a test call back into the application, for example to request an
        // exit in the middle of a frame.
        recorder.hooks = hooks;
        return std::make_unique<RecordingAppNative>(recorder, settings);
    };
    factory.input_controller = [&recorder](input::InputModel*, AppNative&, shell::Settings*) {
        return std::make_unique<RecordingInput>(recorder);
    };
    factory.touch_controller = [&recorder](input::InputModel*, AppNative&, shell::Settings*, shell::LayoutStore*) {
        return std::make_unique<RecordingTouch>(recorder);
    };
    return factory;
}

// Selects drivers that need neither a display nor a GPU, replacing what the environment held. A
// test that wants another driver must set it after this constructor.
AppRig::AppRig(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/vorn-app-test-XXXXXX";
    storage = mkdtemp(pattern);
}

// The application quits before its storage is removed. The error code keeps a failed removal from
// throwing out of the destructor.
AppRig::~AppRig() {
    quit();
    std::error_code ignored;
    std::filesystem::remove_all(storage, ignored);
}

platform::AppResult AppRig::init() {
    std::vector<std::string> words = {"app_tests", "--config=vorn.storage=" + storage.string()};
    words.insert(words.end(), arguments_.begin(), arguments_.end());
    // The pointers refer into the strings of words, so that list must be complete before they are
    // taken. The count leaves out the closing null: with no extra arguments it is 2, for three
    // entries.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ShellFactory factory = program_parts ? program_shell_factory() : recording_factory(recorder);
    if (shell_controllers) {
        add_shell_controllers(factory);
    }
    return app_init(&state_, static_cast<int>(words.size()), argv.data(), factory);
}

void AppRig::quit() {
    // A test may quit early to look at the teardown, and the destructor's call then returns here.
    if (quit_) {
        return;
    }
    quit_ = true;
    app_quit(state_, platform::AppResult::success);
    state_ = nullptr;
    // The platform goes last, after app_quit has released what the application built on it.
    platform::shutdown();
}

}  // namespace vorn::app::testing
