#include "testing/runtime_host/runtime_host.h"

#include <array>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "libvrt/src/game_registry.h"
#include "libvrt/src/runtime_start.h"

namespace vorn::testing::runtime_host {

namespace {

using guestos::renderer::SetupStatus;

// One instance serves the whole process, and nothing here clears it, so the records add up over
// everything the process runs.
struct HostState {
    std::mutex mutex;
    SetupStatus renderer_status = SetupStatus::Success;
    RendererRecord renderer;
    std::array<ScriptedController, 4> controllers{};
    InputRecord input;
    uint32_t queued_frames = 0;
    AudioRecord audio;
    std::vector<std::string> errors;
    std::vector<std::string> notices;
};
// Created on first use, which the language makes safe even when two threads arrive together.
HostState& state() {
    static HostState instance;
    return instance;
}

class RecordingRenderer : public guestos::renderer::RendererContext {
public:
    explicit RecordingRenderer(SetupStatus status) { setup_status_ = static_cast<uint32_t>(status); }
    // Readiness follows the status given at construction: any value other than 0 makes the
    // renderer report that it is not ready.
    bool is_ready() override { return setup_status_ == 0; }
    bool apply_config(const guestos::renderer::GraphicsConfig&, const guestos::renderer::GraphicsConfig&) override {
        return true;
    }
    void spare_operation() override {}
    void process_graphics_task(const guestos::OSTask& task) override {
        std::lock_guard lock(state().mutex);
        state().renderer.tasks.push_back(task);
    }
    void process_placeholder_frame(uint32_t) override {
        std::lock_guard lock(state().mutex);
        ++state().renderer.placeholder_frames;
    }
    void refresh_screen() override {
        std::lock_guard lock(state().mutex);
        ++state().renderer.screen_refreshes;
    }
    void shut_down() override {
        std::lock_guard lock(state().mutex);
        state().renderer.shut_down = true;
    }
    int display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

std::unique_ptr<guestos::renderer::RendererContext> create_renderer(uint8_t*, guestos::renderer::WindowHandle window,
                                                                    bool) {
    std::lock_guard lock(state().mutex);
    state().renderer.created = true;
    state().renderer.window = window;
    // The status is read once, at this point, so set_renderer_fails has to be called before the
    // runtime creates its renderer. The lock is still held, so the constructor must not take it
    // again.
    return std::make_unique<RecordingRenderer>(state().renderer_status);
}

void poll() {
    std::lock_guard lock(state().mutex);
    ++state().input.polls;
}

bool read_controller(int port, uint16_t* buttons, float* x, float* y) {
    std::lock_guard lock(state().mutex);
    // Ports run from 0 to 3. For another port or an unconnected controller the outputs are left
    // untouched.
    if (port < 0 || port >= 4 || !state().controllers[port].connected) {
        return false;
    }
    const ScriptedController& controller = state().controllers[port];
    *buttons = controller.buttons;
    *x = controller.stick_x;
    *y = controller.stick_y;
    return true;
}

void set_rumble(int port, bool on) {
    std::lock_guard lock(state().mutex);
    state().input.rumble.push_back({port, on});
}

guestos::ConnectedDeviceInfo query_device(int port) {
    std::lock_guard lock(state().mutex);
    if (port < 0 || port >= 4 || !state().controllers[port].connected) {
        return {};
    }
    return {1, state().controllers[port].accessory_kind};
}

// Samples sit two to a native word, the first in the high half.
void submit_samples(const int16_t* samples, uint32_t count) {
    std::vector<int16_t> decoded(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Flipping the lowest bit of the index swaps each pair: stored samples 20, 10, 40, 30 come
        // out as 10, 20, 30, 40. This is done before the lock is taken, so others do not wait for
        // the copying.
        decoded[i] = samples[i ^ 1];
    }
    std::lock_guard lock(state().mutex);
    state().audio.buffers.push_back(std::move(decoded));
}

uint32_t queued_frames() {
    std::lock_guard lock(state().mutex);
    return state().queued_frames;
}

void set_sample_rate(uint32_t hz) {
    std::lock_guard lock(state().mutex);
    // Each request is kept, not just the latest, so the order of rate changes can be checked.
    state().audio.sample_rates.push_back(hz);
}

void show_error(const char* text) {
    std::lock_guard lock(state().mutex);
    state().errors.emplace_back(text);
}

void show_notice(const char* text) {
    std::lock_guard lock(state().mutex);
    state().notices.emplace_back(text);
}

// The outcome of the run, kept outside RuntimeThread so that the thread's lambda needs no pointer
// to the object. It fits one run per process, because nothing sets returned back to false.
struct RunState {
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    RuntimeThread::Clock::time_point returned_at;
    std::string error;
};
RunState& run_state() {
    static RunState instance;
    return instance;
}

}  // namespace

void set_renderer_fails(SetupStatus status) {
    std::lock_guard lock(state().mutex);
    state().renderer_status = status;
}

RendererRecord renderer_record() {
    std::lock_guard lock(state().mutex);
    // The copy is made before the lock is released, so the caller gets a consistent picture that
    // later callbacks do not change.
    return state().renderer;
}

void set_controller(int port, const ScriptedController& controller) {
    std::lock_guard lock(state().mutex);
    // A port outside 0 to 3 throws std::out_of_range; a negative one turns into a huge index and
    // throws as well.
    state().controllers.at(static_cast<size_t>(port)) = controller;
}

InputRecord input_record() {
    std::lock_guard lock(state().mutex);
    return state().input;
}

void set_queued_frames(uint32_t frames) {
    std::lock_guard lock(state().mutex);
    state().queued_frames = frames;
}

AudioRecord audio_record() {
    std::lock_guard lock(state().mutex);
    return state().audio;
}

std::vector<std::string> shown_errors() {
    std::lock_guard lock(state().mutex);
    return state().errors;
}

std::vector<std::string> shown_notices() {
    std::lock_guard lock(state().mutex);
    return state().notices;
}

vrt::Configuration make_configuration() {
    vrt::Configuration config;
    config.project_version = vrt::Version{0, 2, 0, ""};
    config.window_handle = {1, 0};
    config.renderer_callbacks.create_render_context = &create_renderer;
    config.audio_callbacks = {&submit_samples, &queued_frames, &set_sample_rate};
    config.input_callbacks = {&poll, &read_controller, &set_rumble, &query_device};
    config.error_callbacks = {&show_error, &show_notice};
    // The desktop's choice: timer, SP, SI and DP messages wait for room.
    config.retry_when_full[static_cast<int>(guestos::ExternalMessageKind::timer)] = true;
    config.retry_when_full[static_cast<int>(guestos::ExternalMessageKind::sp)] = true;
    config.retry_when_full[static_cast<int>(guestos::ExternalMessageKind::si)] = true;
    config.retry_when_full[static_cast<int>(guestos::ExternalMessageKind::dp)] = true;
    return config;
}

RuntimeThread::RuntimeThread(vrt::Configuration config) : started_at_(Clock::now()) {
    // The configuration moves into the lambda and so lives as long as the thread uses it.
    thread_ = std::thread([config = std::move(config)] {
        std::string error;
        try {
            // Blocks until the runtime ends. An exception that left the thread function would
            // terminate the process, so the text of a std::exception is kept for error() instead.
            vrt::start(config);
        } catch (const std::exception& exception) {
            error = exception.what();
        }
        RunState& run = run_state();
        std::lock_guard lock(run.mutex);
        // Set under the mutex together with the time and the error, so a waiter that sees returned
        // also sees both.
        run.returned = true;
        run.returned_at = Clock::now();
        run.error = error;
        run.changed.notify_all();
    });
}

RuntimeThread::~RuntimeThread() {
    // Destroying a std::thread that is still joinable terminates the process. After an explicit
    // quit_and_join there is nothing left to do.
    if (thread_.joinable()) {
        quit_and_join();
    }
}

void RuntimeThread::quit_and_join() {
    // Taken before the request, so the span up to returned_at covers the whole shutdown. Call this
    // once only: joining a second time throws.
    quit_at_ = Clock::now();
    vrt::quit();
    thread_.join();
}

bool RuntimeThread::wait_until_returned(std::chrono::milliseconds timeout) {
    RunState& run = run_state();
    std::unique_lock lock(run.mutex);
    // The predicate covers a run that ended before the wait began as well as spurious wakeups. On
    // a timeout the result is false and the runtime goes on; either way the thread still has to be
    // joined.
    return run.changed.wait_for(lock, timeout, [&] { return run.returned; });
}

// Holds the clock's epoch until the run has returned, so wait or join first.
RuntimeThread::Clock::time_point RuntimeThread::returned_at() const {
    std::lock_guard lock(run_state().mutex);
    return run_state().returned_at;
}

// Empty after a normal end, but also while the runtime is still running.
std::string RuntimeThread::error() const {
    std::lock_guard lock(run_state().mutex);
    return run_state().error;
}

}  // namespace vorn::testing::runtime_host
