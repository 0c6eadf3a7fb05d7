// The desktop's renderer for the runtime's graphics thread. It draws nothing:
// it moves each captured frame into the session's ring and records the VI
// state at every screen update; the shell and the presentation show them.
#pragma once

#include <cstdint>
#include <memory>

#include "desktop/session.h"
#include "guestos/renderer.h"

namespace vorn::desktop {

class Renderer : public guestos::renderer::RendererContext {
public:
    bool is_ready() override { return true; }
    bool apply_config(const guestos::renderer::GraphicsConfig&, const guestos::renderer::GraphicsConfig&) override {
        return true;
    }
    void spare_operation() override {}
    void process_graphics_task(const guestos::OSTask& task) override;
    void process_placeholder_frame(uint32_t) override {}
    void refresh_screen() override;
    void shut_down() override {}
    int display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }

    // Task number of the draw list last moved into the ring; 0 before the first.
    uint64_t last_task = 0;
};

std::unique_ptr<guestos::renderer::RendererContext> create_renderer(uint8_t* rdram,
                                                                    guestos::renderer::WindowHandle window,
                                                                    bool renderer_flag);

// Records a published VI register image as the latest screen update.
void record_screen_update(Session& session, const guestos::ViRegisters& regs, uint64_t field, uint64_t task);

}  // namespace vorn::desktop
