// A host for tests that run the whole runtime (vrt::start) without the
// desktop: a renderer that records what the graphics thread hands it, input
// callbacks with scripted controllers, audio callbacks that record every
// buffer, error and notice recorders, and a thread that runs vrt::start.
// The six host hooks come from vorn_test_hooks (testing/hooks/test_host.h).
// Everything here is process-wide: one runtime per test process.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "guestos/renderer.h"
#include "guestos/rsp_task.h"
#include "libvrt/src/configuration.h"

namespace vorn::testing::runtime_host {

// The renderer the next runtime creates: ready by default; a failing one
// reports the given status from is_ready.
void set_renderer_fails(guestos::renderer::SetupStatus status);

struct RendererRecord {
    bool created = false;
    guestos::renderer::WindowHandle window;  // the handle the renderer was created with
    bool shut_down = false;
    std::vector<guestos::OSTask> tasks;  // graphics tasks in arrival order
    int screen_refreshes = 0;
    int placeholder_frames = 0;
};
RendererRecord renderer_record();

struct ScriptedController {
    bool connected = false;
    uint32_t accessory_kind = 0;  // 1 = rumble pack
    uint16_t buttons = 0;
    float stick_x = 0.0f;
    float stick_y = 0.0f;
};
// Ports 0 to 3; all absent until scripted.
void set_controller(int port, const ScriptedController& controller);

struct RumbleCall {
    int controller;
    bool on;
};
struct InputRecord {
    int polls = 0;
    std::vector<RumbleCall> rumble;
};
InputRecord input_record();

// What queued_frames answers (0 by default).
void set_queued_frames(uint32_t frames);
struct AudioRecord {
    // Each submitted buffer, decoded from guest word order.
    std::vector<std::vector<int16_t>> buffers;
    std::vector<uint32_t> sample_rates;
};
AudioRecord audio_record();

// Texts the runtime showed through its error and notice callbacks.
std::vector<std::string> shown_errors();
std::vector<std::string> shown_notices();

// A configuration with every callback of this host set.
vrt::Configuration make_configuration();

// Runs vrt::start on its own thread; the destructor quits and joins.
class RuntimeThread {
public:
    using Clock = std::chrono::steady_clock;

    explicit RuntimeThread(vrt::Configuration config);
    ~RuntimeThread();
    RuntimeThread(const RuntimeThread&) = delete;
    RuntimeThread& operator=(const RuntimeThread&) = delete;

    // Calls vrt::quit and waits until vrt::start has returned.
    void quit_and_join();
    // Waits until vrt::start returned on its own; false after the timeout.
    bool wait_until_returned(std::chrono::milliseconds timeout);

    Clock::time_point started_at() const { return started_at_; }
    Clock::time_point quit_at() const { return quit_at_; }
    Clock::time_point returned_at() const;
    // What vrt::start threw, if anything.
    std::string error() const;

private:
    Clock::time_point started_at_;
    Clock::time_point quit_at_;
    std::thread thread_;
};

}  // namespace vorn::testing::runtime_host
