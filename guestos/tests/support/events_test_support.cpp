/*
 * Provides what the event and renderer tests share: queues to collect messages in, a renderer that
 * only logs its calls, a polling wait, thread lookups by name and an orderly shutdown. A test
 * chooses the fake's settings, installs its callbacks and then compares the text entries left in
 * the renderer log. That log and the error log last for the whole process and are filled under a
 * lock, since entries may come from runtime threads. Neither is emptied between tests.
 */
#include "events_test_support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "guestcore/guest_memory.h"
#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"
#include "guestos/external_messages.h"
#include "guestos/message_queues.h"
#include "guestos/task_threads.h"
#include "guestos/threads.h"
#include "guestos/timers.h"

namespace vorn::testing {

namespace {
// The ring starts 0x100 into a sink's area and takes 256 words, or 0x400 bytes, so it ends at
// 0x500 of the 0x1000 set aside.
constexpr int32_t sink_capacity = 256;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// Copied into each fake when it is created, so a change affects the next renderer and not one
// already running.
FakeRendererSettings next_settings;

class FakeRenderer : public guestos::renderer::RendererContext {
public:
    explicit FakeRenderer(const FakeRendererSettings& settings) : settings_(settings) {
        // These two members belong to the base class and are set in the constructor, so the
        // outcome of the setup is known as soon as the object exists.
        setup_status_ = settings.setup_status;
        chosen_api_ = settings.chosen_api;
    }
    ~FakeRenderer() override { renderer_log().add("destroyed"); }
    bool is_ready() override { return settings_.ready; }
    bool apply_config(const guestos::renderer::GraphicsConfig&, const guestos::renderer::GraphicsConfig& next) override {
        renderer_log().add("config " + std::to_string(next.options[0]));
        return settings_.accept_config;
    }
    void spare_operation() override {}
    void process_graphics_task(const guestos::OSTask& task) override { renderer_log().add("task " + hex(task.data_ptr)); }
    void process_placeholder_frame(uint32_t framebuffer) override { renderer_log().add("placeholder " + hex(framebuffer)); }
    // Reads the origin at the time of the call, so the entry shows which framebuffer was current
    // at that refresh.
    void refresh_screen() override { renderer_log().add("refresh " + hex(guestos::get_vi_registers()->origin)); }
    void shut_down() override { renderer_log().add("shut_down"); }
    int display_refresh_rate() override { return 75; }
    float resolution_scale() override { return 2.0f; }

private:
    FakeRendererSettings settings_;
};

std::unique_ptr<guestos::renderer::RendererContext> create_fake(uint8_t*, guestos::renderer::WindowHandle, bool) {
    renderer_log().add("created");
    return std::make_unique<FakeRenderer>(next_settings);
}
}  // namespace

uint32_t MessageSink::make_queue() {
    const uint32_t queue = next_area_;
    // Moves on by a whole area, so queues made by one sink never overlap.
    next_area_ += 0x1000;
    guestos::create_message_queue(rdram_, queue, queue + 0x100, sink_capacity);
    return queue;
}

std::vector<uint32_t> MessageSink::take(uint32_t queue) {
    // Messages posted from outside the guest threads wait in a separate list, and without this
    // step they would be missing from the result.
    guestos::deliver_external_messages(rdram_);
    std::vector<uint32_t> messages;
    // Does not block, so the loop ends when the queue is empty. The word at 0x20 lies below the
    // ring and is overwritten by each message.
    while (guestos::dequeue_message(rdram_, queue, queue + 0x20, false)) {
        messages.push_back(vrt::read_u32(rdram_, queue + 0x20));
    }
    return messages;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it gets at least one try even with a limit of
    // zero, and one more after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CallLog::add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> CallLog::entries() {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held, so the caller can go through it while other threads
    // keep adding.
    return entries_;
}

size_t CallLog::count(const std::string& entry) {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(entries_.begin(), entries_.end(), entry));
}

std::vector<std::string> CallLog::with_prefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& entry : entries_) {
        if (entry.rfind(prefix, 0) == 0) {
            found.push_back(entry);
        }
    }
    return found;
}

CallLog& renderer_log() {
    // Created on first use and shared by all fakes, so the entries of successive renderers follow
    // each other in one list.
    static CallLog log;
    return log;
}

void set_fake_renderer(const FakeRendererSettings& settings) { next_settings = settings; }

guestos::renderer::RendererCallbacks fake_renderer_callbacks() {
    guestos::renderer::RendererCallbacks callbacks;
    callbacks.create_render_context = create_fake;
    return callbacks;
}

std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

bool thread_running(const std::string& name) {
    const auto names = thread_names();
    // Needs the exact name as Linux stores it, which is cut to 15 characters.
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool thread_gone(const std::string& name) {
    return eventually([&] { return !thread_running(name); });
}

namespace {
CallLog error_log;
void show_error(const char* text) { error_log.add(text); }
}  // namespace

void record_runtime_errors() { guestos::set_error_callbacks({show_error}); }
std::vector<std::string> recorded_runtime_errors() { return error_log.entries(); }

void end_runtime() {
    // The quit comes first because the joins wait for threads that only end once it has been
    // signalled. The renderer release precedes the join of the event threads, so that one waiting
    // for it can finish.
    vrt::quit();
    guestos::join_thread_cleaner();
    vrt::renderer_release.release();
    guestos::join_event_threads();
    guestos::stop_timers();
}

}  // namespace vorn::testing
