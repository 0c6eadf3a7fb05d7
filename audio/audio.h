// The program's audio output as the session and the shell use it: the guest's
// AI (rate, DMAs, status), the playback device's lifetime, the statistics and
// the audio trace. One output per process; what it reads of the session comes
// through the host record the session installs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "audio/host.h"
#include "audio/statistics.h"

namespace vorn::audio {

// Only while neither the device nor a guest thread uses the audio output.
void set_host(const Host& host);

// Device control, main thread. start_device opens and starts the device once
// (later calls do nothing) and throws std::runtime_error on failure; stop
// closes it, waiting for a callback in progress, then exports an armed trace
// (a failure there is logged, never thrown).
void start_device();
void stop();
// Accepts exactly "compatibility" or "aaudio" while the device is closed;
// throws std::runtime_error otherwise. Nothing is kept.
void configure_backend(const char* name);
// The audio driver of the open device, "none" while closed.
const char* backend_name();
// Nothing to do on the desktop.
void poll_device(bool guest_in_game);

// AI, guest threads. set_frequency throws "Invalid AI frequency" outside 1000
// to 96000 Hz; queue_samples throws on an odd count and on a third DMA while
// two still play.
void set_frequency(uint32_t hz);
void queue_samples(const int16_t* samples, size_t count);
uint32_t frames_remaining();
// Bit 31: two DMAs playing (full); bit 30: at least one (busy).
uint32_t ai_status();
// The session calls it at every change of its pause state.
void mark_discontinuity();

// Arms the trace for the video fields from to to (at most 600 apart) into
// folder, while the device is closed; throws std::runtime_error otherwise.
void arm_trace(const std::filesystem::path& folder, uint64_t from, uint64_t to);
// Writes an armed trace and disarms it; throws on file errors. stop calls it.
void write_trace();

// Statistics, any thread, lock-free.
uint64_t underruns();
uint64_t dropped_frames();
uint64_t played_frames();
uint64_t nonzero_frames();
uint64_t wait_callbacks();
double buffer_ms();
bool buffering();
uint32_t source_hz();
double dma_ms();
double target_ms();
int32_t device_xruns();
uint32_t device_buffer_frames();
AudioTiming take_timing();
// Advanced by every rate change and discontinuity.
uint64_t timing_epoch();

// The device's render function (SDL's audio thread) and the period it renders.
void device_callback(void* context, float* out, uint32_t frames);
void render_output(float* out, uint32_t frames);

}  // namespace vorn::audio
