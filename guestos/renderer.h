// The renderer the graphics thread drives and the host implements, the
// graphics configuration, and the renderer's start-up error texts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "guestos/rsp_task.h"

namespace guestos::renderer {

struct WindowHandle {
    uint64_t window = 0;  // the host's native window handle or pointer
    uint32_t thread_id = 0;
};

enum class GraphicsApi : uint32_t { Auto = 0, D3D12 = 1, Vulkan = 2, Metal = 3 };

// 0 success; any other value is a failure.
enum class SetupStatus : uint32_t {
    Success = 0,
    FailedToLoadLibraries = 1,
    InvalidGraphicsApi = 2,
    GraphicsApiInitFailed = 3,
    GraphicsDeviceNotFound = 4,
};

// Eight option words a renderer may define, a rate mode and a manual rate.
struct GraphicsConfig {
    virtual ~GraphicsConfig() = default;

    static constexpr int option_count = 10;
    static constexpr int rate_mode_word = 7;
    static constexpr int manual_rate_word = 9;

    bool renderer_flag = false;
    uint32_t options[option_count] = {};

    // 1: pace to the display's refresh rate; 2: to manual_rate; else the game's rate.
    uint32_t rate_mode() const { return options[rate_mode_word]; }
    uint32_t manual_rate() const { return options[manual_rate_word]; }
};

class RendererContext {
public:
    virtual ~RendererContext() = default;
    // False means set-up failed; setup_status then tells why.
    virtual bool is_ready() = 0;
    virtual SetupStatus setup_status() const { return static_cast<SetupStatus>(setup_status_); }
    virtual GraphicsApi chosen_api() const { return static_cast<GraphicsApi>(chosen_api_); }
    // True makes the new configuration the current one.
    virtual bool apply_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    virtual void spare_operation() = 0;
    virtual void process_graphics_task(const OSTask& task) = 0;
    virtual void process_placeholder_frame(uint32_t framebuffer) = 0;
    virtual void refresh_screen() = 0;
    virtual void shut_down() = 0;
    virtual int display_refresh_rate() = 0;
    virtual float resolution_scale() = 0;

protected:
    uint32_t setup_status_ = 0;  // a SetupStatus
    uint32_t chosen_api_ = 0;    // a GraphicsApi
};

struct RendererCallbacks {
    // Required.
    std::unique_ptr<RendererContext> (*create_render_context)(uint8_t* rdram, WindowHandle window,
                                                              bool renderer_flag) = nullptr;
    // Optional.
    std::string (*get_graphics_api_name)(GraphicsApi api) = nullptr;
};

void set_renderer_callbacks(const RendererCallbacks& callbacks);

// The host's renderer; a missing factory is reported and ends the process.
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool renderer_flag);

std::string graphics_api_name(GraphicsApi api);

// The process-wide configuration (all zero at start).
const GraphicsConfig& get_graphics_config();
// A copy taken under the configuration lock (what the graphics thread uses).
GraphicsConfig copy_graphics_config();
// Copies the flag and option words and queues an update for the graphics thread.
void set_graphics_config(const GraphicsConfig& config);

// The text for a failed set-up, or nothing for statuses without one.
std::optional<std::string> startup_error_text(SetupStatus status, GraphicsApi api);

}  // namespace guestos::renderer

namespace guestos {

// KSEG0 and KSEG1 addresses (0x80000000-0xBFFFFFFF) to physical ones; others unchanged.
uint32_t virtual_to_physical(uint32_t address);

// Reports "An error has been encountered on startup: " followed by the text.
void report_startup_error(const std::string& text);

}  // namespace guestos
