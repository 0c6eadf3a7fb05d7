/*
 * Passes each callback table to the module that uses it and then brings up the layer's threads.
 * set_callbacks has to run before preinit, because renderer set-up there depends on the registered
 * factory.
 */
#include "guestos/runtime_init.h"

#include "guestos/task_threads.h"
#include "guestos/timers.h"

namespace guestos {

void set_callbacks(const RspCallbacks& rsp, const renderer::RendererCallbacks& renderer, const EventCallbacks& events,
                   const ErrorCallbacks& errors, const ThreadCallbacks& threads) {
    set_rsp_callbacks(rsp);
    renderer::set_renderer_callbacks(renderer);
    set_event_callbacks(events);
    set_error_callbacks(errors);
    set_thread_callbacks(threads);
}

void preinit(uint8_t* rdram, renderer::WindowHandle window) {
    mark_init_thread();
    init_events(rdram, window);
    init_timers(rdram);
    start_thread_cleaner();
}

void empty_operation() {}

}  // namespace guestos
