/*
 * Connects the audio output to the session through callbacks, each of which looks the session up
 * when called, so installing them needs no running session state.
 */
#include "desktop/audio_host.h"

#include "desktop/output_services.h"
#include "desktop/session.h"

namespace vorn::desktop {

void install_audio_host() {
    vorn::audio::set_host(vorn::audio::Host{
        [] { return Session::instance().guest_clock(); },
        steady_clock_ns,
        [] { return Session::instance().paused_mirror.load(); },
        [] { return Session::instance().vi_fields.load(); },
        [](uint64_t count) { Session::instance().samples.fetch_add(count); },
    });
}

}  // namespace vorn::desktop
