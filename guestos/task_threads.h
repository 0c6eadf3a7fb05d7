// The two host threads that execute RSP tasks: the graphics thread, which
// drives the renderer with graphics tasks and screen updates, and the SP task
// thread, which runs every other task through the microcode runner. Also the
// start and end of all event threads (graphics, SP task, VI).
#pragma once

#include <cstdint>
#include <variant>

#include "guestos/renderer.h"
#include "guestos/rsp_task.h"
#include "guestos/vi_registers.h"

namespace guestos {

struct SpTaskAction {
    OSTask task;  // a copy of the graphics task
};
struct ScreenUpdateAction {
    ViRegisters registers;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    uint32_t framebuffer;  // placeholder framebuffer address
};
using GraphicsAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

void push_graphics_action(const GraphicsAction& action);

// Graphics tasks go to the host's capture and then the graphics thread; all
// other tasks to the SP task thread.
void submit_rsp_task(uint8_t* rdram, uint32_t task);

// Starts the graphics and SP task threads and waits until both are ready;
// when the renderer could not be set up, reports why, stops them and throws
// std::runtime_error "Failed to initialize the renderer". Otherwise starts the
// VI thread.
void init_events(uint8_t* rdram, renderer::WindowHandle window);
// Joins the VI thread (after the runtime exited), then the graphics thread
// (after its queue is drained and vrt::renderer_release was posted), then the
// SP task thread. Threads that never started are skipped.
void join_event_threads();

// What the renderer last published.
int get_display_refresh_rate();
float get_resolution_scale();
renderer::GraphicsApi get_chosen_graphics_api();
renderer::SetupStatus get_renderer_setup_status();
// The frame rate to pace to under the current graphics configuration.
uint32_t get_target_frame_rate(uint32_t game_rate);
void queue_config_update();

}  // namespace guestos
