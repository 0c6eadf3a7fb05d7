// The session as the audio output's host: its guest clock, pause flag,
// video-field counter and sample counter.
#pragma once

namespace vorn::desktop {

void install_audio_host();

}  // namespace vorn::desktop
