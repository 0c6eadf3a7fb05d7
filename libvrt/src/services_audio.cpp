/*
 * Carries guest audio calls to the host's callbacks and answers the guest from what they report.
 * The vrt entries decode guest arguments, call the guestos functions and store any result. The
 * callbacks and sample_rate are shared state: a rate change goes to both, and the remaining-bytes
 * answer is worked out from both.
 */
#include "libvrt/src/services_audio.h"

#include "guestcore/guest_memory.h"
#include "guestcore/host_hooks.h"
#include "guestos/errors.h"
#include "libvrt/src/services_args.h"

namespace guestos {

uint32_t sample_rate = 48000;

namespace {
AudioCallbacks audio_callbacks;
constexpr uint32_t bytes_per_frame = 4;
constexpr uint32_t queued_bytes_without_host = 100;
}  // namespace

void set_audio_callbacks(const AudioCallbacks& callbacks) { audio_callbacks = callbacks; }

// The rate is stored even without a host callback, because get_remaining_audio_bytes divides it.
void set_audio_frequency(uint32_t hz) {
    if (audio_callbacks.set_sample_rate != nullptr) {
        audio_callbacks.set_sample_rate(hz);
    }
    sample_rate = hz;
}

void init_audio() { set_audio_frequency(48000); }

void queue_audio_buffer(uint8_t* rdram, uint32_t address, uint32_t byte_count) {
    VORN_CHECK((byte_count & 1) == 0);
    const uint32_t count = byte_count / 2;
    // The parity check comes first, so an odd count is fatal even with no host.
    if (count == 0 || audio_callbacks.submit_samples == nullptr) {
        return;
    }
    if (!vrt::check_guest_range("Audio buffer", address, byte_count)) {
        return;
    }
    // The count is in samples, not frames: 8 bytes are 4 samples.
    audio_callbacks.submit_samples(reinterpret_cast<const int16_t*>(vrt::guest_pointer(rdram, address)), count);
}

uint32_t get_remaining_audio_bytes() {
    const uint32_t queued = audio_callbacks.queued_frames != nullptr
                                ? audio_callbacks.queued_frames() * bytes_per_frame
                                : queued_bytes_without_host;
    const uint32_t one_frame_of_video = sample_rate / 60;
    // Comparing first keeps the unsigned subtraction from wrapping. At 48000, 1000 queued frames
    // give 4000 - 800 = 3200; the 100 used without a host gives 0.
    return one_frame_of_video >= queued ? 0 : queued - one_frame_of_video;
}

}  // namespace guestos

namespace vrt {

void ai_get_status(uint8_t* rdram, vrt_context* ctx) { set_result_u32(ctx, vorn_ai_status(rdram)); }

void ai_set_sample_rate(uint8_t* rdram, vrt_context* ctx) {
    const uint32_t hz = service_arg(rdram, ctx, 0);
    guestos::set_audio_frequency(hz);
    set_result_u32(ctx, hz);
}

void ai_queue_buffer(uint8_t* rdram, vrt_context* ctx) {
    guestos::queue_audio_buffer(rdram, service_arg(rdram, ctx, 0), service_arg(rdram, ctx, 1));
    set_result_s32(ctx, 0);
}

void ai_get_length(uint8_t*, vrt_context* ctx) { set_result_u32(ctx, guestos::get_remaining_audio_bytes()); }

void ai_noop_service(uint8_t*, vrt_context*) {}

}  // namespace vrt
