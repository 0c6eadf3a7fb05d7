// The audio services: the sample rate, queuing the guest's sample buffers to
// the host, and how much of them is still to play.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace guestos {

// Each callback may be null.
struct AudioCallbacks {
    // 16-bit samples inside guest memory, in its word order (two samples per
    // native word, the first in the high half).
    void (*submit_samples)(const int16_t* samples, uint32_t count) = nullptr;
    // Audio frames (4 bytes each) still queued on the host.
    uint32_t (*queued_frames)() = nullptr;
    void (*set_sample_rate)(uint32_t hz) = nullptr;
};

void set_audio_callbacks(const AudioCallbacks& callbacks);

// 48000 at program start. Guest threads only.
extern uint32_t sample_rate;

void set_audio_frequency(uint32_t hz);
// The same with 48000; part of the runtime's start.
void init_audio();
// An odd byte count ends the process; an empty buffer calls nothing.
void queue_audio_buffer(uint8_t* rdram, uint32_t address, uint32_t byte_count);
uint32_t get_remaining_audio_bytes();

}  // namespace guestos

namespace vrt {

void ai_get_status(uint8_t* rdram, vrt_context* ctx);       // slot 9
void ai_set_sample_rate(uint8_t* rdram, vrt_context* ctx);  // slot 10
void ai_queue_buffer(uint8_t* rdram, vrt_context* ctx);     // slot 11
void ai_get_length(uint8_t* rdram, vrt_context* ctx);
void ai_noop_service(uint8_t* rdram, vrt_context* ctx);

}  // namespace vrt
