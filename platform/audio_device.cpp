#include "platform/audio_device.h"

#include <SDL2/SDL.h>

#include <stdexcept>
#include <string>

namespace vorn::platform {

namespace {

constexpr int bytes_per_frame = static_cast<int>(audio_device_channels * sizeof(float));

void SDLCALL render_callback(void* user, Uint8* stream, int length) {
    const auto* client = static_cast<const AudioDevice::Client*>(user);
    client->render(client->context, reinterpret_cast<float*>(stream), static_cast<uint32_t>(length / bytes_per_frame));
}

// The failure text: what failed, ": " and SDL's error text.
std::runtime_error sdl_failure(const char* what) {
    return std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

// A game does not start without its sound device, so the failure to open one
// says how to go on.
std::runtime_error open_failure() {
    return std::runtime_error(std::string("Could not open an SDL audio playback device: ") + SDL_GetError() +
                              ". Connect a sound device, or play without sound: start with SDL_AUDIODRIVER=dummy "
                              "in the environment");
}

}  // namespace

AudioDevice::AudioDevice(Render render, void* context) : client_{render, context} {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw open_failure();
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(audio_device_rate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(audio_device_channels);
    wanted.samples = static_cast<Uint16>(audio_device_period_frames);
    wanted.callback = render_callback;
    wanted.userdata = &client_;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts, so the callback always sees the wanted format.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id_ == 0) {
        const std::runtime_error failure = open_failure();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw failure;
    }
    const char* name = SDL_GetCurrentAudioDriver();
    driver_ = name != nullptr ? name : "";
    rate_ = static_cast<uint32_t>(obtained.freq);
    period_frames_ = obtained.samples;
}

AudioDevice::~AudioDevice() {
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::start() {
    SDL_ClearError();
    SDL_PauseAudioDevice(id_, 0);
    if (SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_PLAYING) {
        throw sdl_failure("Could not start SDL audio playback");
    }
}

}  // namespace vorn::platform
