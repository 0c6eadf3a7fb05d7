// The thread, message-queue and event services of the host table: each
// decodes its guest arguments and hands them to the guest operating-system
// layer.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace vrt {

void mesgqueue_create(uint8_t* rdram, vrt_context* ctx);     // slot 18
void thread_create(uint8_t* rdram, vrt_context* ctx);        // slot 20
void thread_destroy(uint8_t* rdram, vrt_context* ctx);       // slot 22
void thread_get_priority(uint8_t* rdram, vrt_context* ctx);  // slot 28
void mesg_jam(uint8_t* rdram, vrt_context* ctx);             // slot 33
void mesg_receive(uint8_t* rdram, vrt_context* ctx);         // slot 36
void mesg_send(uint8_t* rdram, vrt_context* ctx);            // slot 37
void event_set_message(uint8_t* rdram, vrt_context* ctx);    // slot 38
void thread_set_priority(uint8_t* rdram, vrt_context* ctx);  // slot 40
void thread_start(uint8_t* rdram, vrt_context* ctx);         // slot 44
void thread_stop(uint8_t* rdram, vrt_context* ctx);          // slot 45
void thread_get_id(uint8_t* rdram, vrt_context* ctx);

}  // namespace vrt
