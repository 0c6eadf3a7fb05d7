// The two entry points that tie the guest operating-system layer together
// when the runtime starts: handing over the host's callback tables, and
// starting the layer's own threads.
#pragma once

#include <cstdint>

#include "guestos/errors.h"
#include "guestos/events.h"
#include "guestos/renderer.h"
#include "guestos/rsp.h"
#include "guestos/threads.h"

namespace guestos {

// Stores each table with its own setter, before any runtime thread exists.
void set_callbacks(const RspCallbacks& rsp, const renderer::RendererCallbacks& renderer, const EventCallbacks& events,
                   const ErrorCallbacks& errors, const ThreadCallbacks& threads);

// On the game-start thread: marks it the init thread, starts the graphics,
// SP task and VI threads (renderer set-up), the timer thread and the thread
// cleaner, in this order. A renderer that is not ready stops it with
// std::runtime_error "Failed to initialize the renderer" before the timer
// thread and the cleaner start.
void preinit(uint8_t* rdram, renderer::WindowHandle window);

// The service entries without effect use this.
void empty_operation();

}  // namespace guestos
