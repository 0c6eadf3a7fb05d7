/*
 * Adapts guest calls to the guest operating-system layer: each entry reads its arguments by index,
 * makes one guestos call and, where the guest expects an answer, stores the returned value as the
 * result. Arguments 0 to 3 come from registers and later ones from the guest stack. No state is
 * kept here.
 */
#include "libvrt/src/services_threads.h"

#include "guestos/events.h"
#include "guestos/message_queues.h"
#include "guestos/threads.h"
#include "libvrt/src/services_args.h"

namespace vrt {

// The third argument is read as signed, unlike the two before it; no result is stored.
void mesgqueue_create(uint8_t* rdram, vrt_context* ctx) {
    guestos::create_message_queue(rdram, service_arg(rdram, ctx, 0), service_arg(rdram, ctx, 1),
                                  service_arg_s32(rdram, ctx, 2));
}

void thread_create(uint8_t* rdram, vrt_context* ctx) {
    // Six arguments, so the last two, indices 4 and 5, are stack words. Index 1 and index 5 are
    // read as signed.
    guestos::create_thread(rdram, service_arg(rdram, ctx, 0), service_arg_s32(rdram, ctx, 1),
                           service_arg(rdram, ctx, 2), service_arg(rdram, ctx, 3), service_arg(rdram, ctx, 4),
                           service_arg_s32(rdram, ctx, 5));
}

void thread_destroy(uint8_t* rdram, vrt_context* ctx) { guestos::destroy_thread(rdram, service_arg(rdram, ctx, 0)); }

void thread_get_priority(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::get_thread_priority(rdram, service_arg(rdram, ctx, 0)));
}

// Jam, receive and send share one argument layout, with a signed third argument, and pass the
// callee's return value on unchanged.
void mesg_jam(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::jam_message(rdram, service_arg(rdram, ctx, 0), service_arg(rdram, ctx, 1),
                                             service_arg_s32(rdram, ctx, 2)));
}

void mesg_receive(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::receive_message(rdram, service_arg(rdram, ctx, 0), service_arg(rdram, ctx, 1),
                                                 service_arg_s32(rdram, ctx, 2)));
}

void mesg_send(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::send_message(rdram, service_arg(rdram, ctx, 0), service_arg(rdram, ctx, 1),
                                              service_arg_s32(rdram, ctx, 2)));
}

void event_set_message(uint8_t* rdram, vrt_context* ctx) {
    // Guest memory serves only to decode the arguments here; set_event_message does not receive
    // it.
    guestos::set_event_message(service_arg(rdram, ctx, 0), service_arg(rdram, ctx, 1), service_arg(rdram, ctx, 2));
}

// Sets no result, so a guest that needs the priority has to call thread_get_priority.
void thread_set_priority(uint8_t* rdram, vrt_context* ctx) {
    guestos::set_thread_priority(rdram, service_arg(rdram, ctx, 0), service_arg_s32(rdram, ctx, 1));
}

void thread_start(uint8_t* rdram, vrt_context* ctx) { guestos::start_thread(rdram, service_arg(rdram, ctx, 0)); }

void thread_stop(uint8_t* rdram, vrt_context* ctx) { guestos::stop_thread(rdram, service_arg(rdram, ctx, 0)); }

void thread_get_id(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::get_thread_id(rdram, service_arg(rdram, ctx, 0)));
}

}  // namespace vrt
