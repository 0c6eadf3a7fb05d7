// What the host hands the runtime when it starts it: its version, its window
// and the callback tables of every part of the runtime that calls out to it.
#pragma once

#include "guestos/errors.h"
#include "guestos/events.h"
#include "guestos/external_messages.h"
#include "guestos/renderer.h"
#include "guestos/threads.h"
#include "libvrt/src/rsp.h"
#include "libvrt/src/services_audio.h"
#include "libvrt/src/services_controller.h"
#include "libvrt/src/value_types.h"

namespace guestos {

// The host's own object and window; each may be null.
struct HostCallbacks {
    void* (*create_host)() = nullptr;
    renderer::WindowHandle (*create_window)(void* host) = nullptr;
    // Called about once a millisecond on the runtime thread while the runtime runs.
    void (*pump_host)(void* host) = nullptr;
};

}  // namespace guestos

namespace vrt {

// A window handle of 0 with this thread id asks the runtime to create the
// window through create_window.
inline constexpr uint32_t window_thread_id_create = 0xFFFFFFFF;

// Filled by the host and read once by start. Every callback may be null
// unless its table says otherwise.
struct Configuration {
    int argc = 0;
    char** argv = nullptr;
    Version project_version;
    guestos::renderer::WindowHandle window_handle;
    RspMicrocodeCallbacks microcode_callbacks;
    guestos::renderer::RendererCallbacks renderer_callbacks;
    guestos::AudioCallbacks audio_callbacks;
    guestos::InputCallbacks input_callbacks;
    guestos::HostCallbacks host_callbacks;
    guestos::EventCallbacks event_callbacks;
    guestos::ErrorCallbacks error_callbacks;
    guestos::ThreadCallbacks thread_callbacks;
    // Indexed by guestos::ExternalMessageKind.
    bool retry_when_full[guestos::external_message_kind_count] = {};
};

}  // namespace vrt
