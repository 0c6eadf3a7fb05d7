// The playback device's lifetime: opened and started once by the session,
// closed at its stop, which also exports an armed trace.
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "audio/audio.h"
#include "audio/program_output.h"
#include "platform/audio_device.h"
#include "platform/log.h"

namespace vorn::audio {

namespace {

// The open device, main thread only. Built after the output it plays, so
// that a device still open at exit is closed before the output goes.
struct OpenDevice {
    OpenDevice() : output(program_output()) {}
    Output& output;
    std::unique_ptr<platform::AudioDevice> device;
};

OpenDevice& open_device() {
    static OpenDevice state;
    return state;
}

std::atomic<bool> started{false};
std::atomic<const char*> backend{nullptr};
std::atomic<uint32_t> buffer_frames{0};

}  // namespace

void start_device() {
    if (started.load()) {
        return;
    }
    OpenDevice& state = open_device();
    auto opened = std::make_unique<platform::AudioDevice>(device_callback, &state.output);
    backend.store(opened->driver());
    buffer_frames.store(opened->period_frames());
    try {
        opened->start();
    } catch (...) {
        backend.store(nullptr);
        throw;
    }
    const platform::AudioDevice& device = *opened;
    state.device = std::move(opened);
    started.store(true);
    log::info("SDL audio %s: %s, host %u Hz stereo, device %u Hz, format %s, periods %u x %u", device.driver(),
              "default", platform::audio_device_rate, device.rate(), "f32", device.period_frames(), 1u);
}

void stop() {
    open_device().device.reset();
    started.store(false);
    backend.store(nullptr);
    try {
        write_trace();
    } catch (const std::exception& error) {
        log::error("Audio trace export: %s", error.what());
        program_output().trace().disarm();
    }
}

void configure_backend(const char* name) {
    if (started.load()) {
        throw std::runtime_error("Configure the audio backend before starting the device");
    }
    if (name == nullptr || (std::strcmp(name, "compatibility") != 0 && std::strcmp(name, "aaudio") != 0)) {
        throw std::runtime_error("Audio backend must be compatibility or aaudio");
    }
}

const char* backend_name() {
    const char* name = backend.load();
    return name != nullptr ? name : "none";
}

void poll_device(bool) {}

int32_t device_xruns() { return -1; }

uint32_t device_buffer_frames() { return buffer_frames.load(); }

void arm_trace(const std::filesystem::path& folder, uint64_t from, uint64_t to) {
    Output& output = program_output();
    output.trace().arm(folder, from, to, started.load(), output.host().steady_clock_ns());
}

}  // namespace vorn::audio
