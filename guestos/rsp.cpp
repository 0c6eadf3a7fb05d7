/*
 * Forwards RSP work to registered callbacks; init may be left null, but run_task has to be set
 * before the first task arrives.
 */
#include "guestos/rsp.h"

#include "guestos/errors.h"

namespace guestos {

namespace {
RspCallbacks rsp_callbacks;
}

void set_rsp_callbacks(const RspCallbacks& callbacks) { rsp_callbacks = callbacks; }

void rsp_init() {
    if (rsp_callbacks.init != nullptr) {
        rsp_callbacks.init();
    }
}

bool rsp_run_task(uint8_t* rdram, const OSTask* task) {
    VORN_CHECK(rsp_callbacks.run_task != nullptr);
    return rsp_callbacks.run_task(rdram, task);
}

}  // namespace guestos
