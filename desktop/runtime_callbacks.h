// The desktop's callbacks for the runtime: guest thread and game set-up,
// audio, controllers, the VI tick, error reports and notices.
#pragma once

#include <cstdint>

#include "libvrt/src/configuration.h"
#include "libvrt/src/rsp.h"
#include "libvrt/src/services_controller.h"
#include "libvrt/vrt.h"

namespace vorn::desktop {

// Guest address of the word the game start sets to 1.
inline constexpr uint32_t boot_word_address = 0x80000314;

// Every new guest thread: the platform's default floating-point environment
// with IEEE denormals (no flush-to-zero, no denormals-are-zero).
void init_guest_thread_fpu(uint8_t* rdram, vrt_context* ctx);
// Once before the game's entry function: the same, then the boot word.
void init_guest_game(uint8_t* rdram, vrt_context* ctx);
// Non-graphics RSP tasks are not supported: always throws.
vrt::RspMicrocodeFunction no_rsp_microcode(const guestos::OSTask* task);
// Queues the guest's samples; a failure becomes the session's failure.
void submit_audio_samples(const int16_t* samples, uint32_t count);
// Changes the AI rate; a failure becomes the session's failure.
void set_audio_sample_rate(uint32_t hz);
bool read_controller(int controller, uint16_t* buttons, float* x, float* y);
void set_rumble(int controller, bool on);
guestos::ConnectedDeviceInfo query_controller(int controller);
void on_vi_tick();
void show_runtime_error(const char* message);
// A report the game survives: a notice for the user, the game goes on.
void show_runtime_notice(const char* message);

// What the desktop hands vrt::start: its version, a placeholder window (the
// runtime opens none) and the callbacks above.
vrt::Configuration make_runtime_configuration();

}  // namespace vorn::desktop
