/*
 * Holds the host's renderer callbacks and the shared graphics configuration, and words set-up
 * failures for the user. The renderer comes from the host's factory, so the callbacks must be
 * stored before a context is created. One mutex covers access to the configuration inside these
 * functions, and each change also queues an update for the graphics thread.
 */
#include "guestos/renderer.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "guestos/errors.h"
#include "guestos/task_threads.h"

namespace guestos::renderer {

namespace {
RendererCallbacks renderer_callbacks;

std::mutex config_mutex;
GraphicsConfig graphics_config;

// Starts with a line break so that the advice follows the error sentence on its own line.
const char* const driver_hint = "\nPlease make sure your GPU drivers and your OS are up to date.";
}  // namespace

void set_renderer_callbacks(const RendererCallbacks& callbacks) { renderer_callbacks = callbacks; }

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool renderer_flag) {
    if (renderer_callbacks.create_render_context == nullptr) {
        report_runtime_error("[Error] The mandatory render callback `create_render_context` was not registered");
        fatal_exit(__FILE__, __LINE__, "create_render_context", 1);
    }
    return renderer_callbacks.create_render_context(rdram, window, renderer_flag);
}

std::string graphics_api_name(GraphicsApi api) {
    // A name supplied by the host wins over the built-in ones, also inside the start-up error
    // texts.
    if (renderer_callbacks.get_graphics_api_name != nullptr) {
        return renderer_callbacks.get_graphics_api_name(api);
    }
    switch (api) {
        case GraphicsApi::Auto:
            return "Auto";
        case GraphicsApi::D3D12:
            return "D3D12";
        case GraphicsApi::Vulkan:
            return "Vulkan";
        case GraphicsApi::Metal:
            return "Metal";
    }
    // Reached for numbers outside the enum, which a renderer can produce because chosen_api casts
    // a plain word.
    return "[Unknown graphics API]";
}

const GraphicsConfig& get_graphics_config() {
    std::lock_guard lock(config_mutex);
    return graphics_config;
}

GraphicsConfig copy_graphics_config() {
    // Without the lock a copy could pair the new flag with old option words.
    std::lock_guard lock(config_mutex);
    GraphicsConfig copy;
    copy.renderer_flag = graphics_config.renderer_flag;
    std::copy(std::begin(graphics_config.options), std::end(graphics_config.options), copy.options);
    return copy;
}

void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock(config_mutex);
    // Only these base members are kept; anything a derived configuration adds is not stored.
    graphics_config.renderer_flag = config.renderer_flag;
    std::copy(std::begin(config.options), std::end(config.options), graphics_config.options);
    // Queued once the new values are in place, so whoever reacts to the update copies those and
    // not the previous ones.
    queue_config_update();
}

std::optional<std::string> startup_error_text(SetupStatus status, GraphicsApi api) {
    switch (status) {
        case SetupStatus::FailedToLoadLibraries:
            return "Failed to load dynamic libraries. Make sure the DLLs are next to the vrt executable.";
        case SetupStatus::InvalidGraphicsApi:
            return graphics_api_name(api) + " is not supported on this platform. Please select a different graphics API.";
        case SetupStatus::GraphicsApiInitFailed:
            return "Unable to initialize " + graphics_api_name(api) + "." + driver_hint;
        case SetupStatus::GraphicsDeviceNotFound:
            return std::string("Unable to find compatible graphics device.") + driver_hint;
        // Success and unknown codes end here, so an empty result does not by itself prove that
        // set-up worked.
        default:
            return std::nullopt;
    }
}

}  // namespace guestos::renderer

namespace guestos {

uint32_t virtual_to_physical(uint32_t address) {
    if (address >= 0x80000000u && address <= 0xBFFFFFFFu) {
        // Keeps the low 29 bits, so 0x80001000 and 0xA0001000 both become 0x00001000.
        return address & 0x1FFFFFFFu;
    }
    return address;
}

void report_startup_error(const std::string& text) {
    const std::string message = "An error has been encountered on startup: " + text;
    report_runtime_error(message.c_str());
}

}  // namespace guestos
