// The program's audio playback device on SDL 2: the default output, opened
// for 32-bit float stereo at 48000 Hz in 512-frame callbacks. SDL converts to
// whatever the hardware wants, so the render function always receives that
// format, on SDL's audio thread.
#pragma once

#include <cstdint>

namespace vorn::platform {

inline constexpr uint32_t audio_device_rate = 48000;
inline constexpr uint32_t audio_device_channels = 2;
inline constexpr uint32_t audio_device_period_frames = 512;

class AudioDevice {
public:
    // Fills `frames` interleaved stereo float frames.
    using Render = void (*)(void* context, float* out, uint32_t frames);

    // Opens the device, not yet playing. Throws std::runtime_error
    // "Could not open an SDL audio playback device: " + SDL's error text,
    // followed by the two ways on: SDL_AUDIODRIVER=dummy, or a sound device.
    AudioDevice(Render render, void* context);
    // Closes the device; returns only once a callback in progress has left.
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Starts the callbacks. Throws std::runtime_error
    // "Could not start SDL audio playback: " + SDL's error text.
    void start();

    // SDL's name of the audio driver in use ("pulseaudio", "alsa", "dummy", ...).
    const char* driver() const { return driver_; }
    // The rate and callback size SDL granted.
    uint32_t rate() const { return rate_; }
    uint32_t period_frames() const { return period_frames_; }

    // What SDL's callback needs; public only for the callback's sake.
    struct Client {
        Render render;
        void* context;
    };

private:
    Client client_;
    uint32_t id_ = 0;
    const char* driver_ = "";
    uint32_t rate_ = 0;
    uint32_t period_frames_ = 0;
};

}  // namespace vorn::platform
