// The process's one audio output behind the namespace's functions.
#include "audio/audio.h"

#include "audio/output.h"
#include "audio/program_output.h"

namespace vorn::audio {

// Built on the first call, whichever thread makes it, and started on the standalone host, so the
// functions below work before a session installs its own. Another static that refers to this
// output must call this from its constructor, as the open device does; statics are destroyed in
// reverse order, so it then goes first.
Output& program_output() {
    static Output output(standalone_host());
    return output;
}

void set_host(const Host& host) { program_output().set_host(host); }

void set_frequency(uint32_t hz) { program_output().set_frequency(hz); }
void queue_samples(const int16_t* samples, size_t count) { program_output().queue_samples(samples, count); }
uint32_t frames_remaining() { return program_output().frames_remaining(); }
uint32_t ai_status() { return program_output().ai_status(); }
void mark_discontinuity() { program_output().mark_discontinuity(); }

void write_trace() { program_output().trace().write(); }

// Each figure is a separate atomic load, so values read one after another may come from different
// device periods.
uint64_t underruns() { return program_output().statistics().underruns.load(); }
uint64_t dropped_frames() { return program_output().statistics().dropped_frames.load(); }
uint64_t played_frames() { return program_output().statistics().played_frames.load(); }
uint64_t nonzero_frames() { return program_output().statistics().nonzero_frames.load(); }
uint64_t wait_callbacks() { return program_output().statistics().wait_callbacks.load(); }
double buffer_ms() { return program_output().buffer_ms(); }
bool buffering() { return program_output().statistics().buffering.load(); }
uint32_t source_hz() { return program_output().source_hz(); }
double dma_ms() { return program_output().dma_ms(); }
double target_ms() { return program_output().target_ms(); }
AudioTiming take_timing() { return program_output().take_timing(); }
uint64_t timing_epoch() { return program_output().timing_epoch(); }

// The context is the Output that start_device handed to the device. The cast is right only for a
// pointer that was an Output* when it became void*.
void device_callback(void* context, float* out, uint32_t frames) {
    static_cast<Output*>(context)->device_callback(out, frames);
}

void render_output(float* out, uint32_t frames) { program_output().render_output(out, frames); }

}  // namespace vorn::audio
