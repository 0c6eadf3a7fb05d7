// The run's health figures for the debug telemetry: the game view with the
// session's counters, the renderer's and the audio output's figures on top,
// and the audio timing maxima since the previous call.
#include "audio/audio.h"
#include "desktop/session.h"
#include "gfx/raster_pool.h"
#include "input/game_view_json.h"
#include "shell/native.h"

namespace vorn::shell {

nlohmann::json Native::statistics() {
    auto& session = desktop::Session::instance();
    nlohmann::json result = game_view_to_json(game_view());
    const double host_seconds = static_cast<double>(desktop::steady_clock_ns() - created_ns) / 1000000000.0;
    // Set straight into the view's object, in the order of the table; the
    // explicit integer types keep each member's JSON type (unsigned, signed,
    // float) whatever the accessor returns.
    result["tasks"] = uint64_t{session.tasks.load()};
    result["samples"] = uint64_t{session.samples.load()};
    result["host_seconds"] = host_seconds;
    result["scanout_visible"] = frame_present;
    result["vi_revision"] = uint64_t{vi_revision};
    result["vi_width"] = uint64_t{vi_registers.width};
    result["vi_origin"] = uint64_t{vi_registers.origin};
    result["cpu_swaps"] = uint64_t{session.cpu_swaps.load()};
    result["vi_rows"] = uint64_t{vi_rows};
    result["render_driver"] = hooks.renderer_name();
    result["upload_bytes"] = uint64_t{upload_bytes};
    result["software_ms"] = software_ms;
    result["software_service_ms"] = software_service_ms;
    result["raster_helpers"] = uint64_t{session.raster_pool ? session.raster_pool->helpers() : 0u};
    result["rumble_starts"] = uint64_t{session.rumble_starts.load()};
    result["capture_snapshot_ms"] = double{session.capture_snapshot_ms.load()};
    result["capture_interpret_ms"] = double{session.capture_interpret_ms.load()};
    result["system_cursor_hidden"] = cursor_hidden;
    result["audio_underruns"] = uint64_t{audio::underruns()};
    result["audio_dropped_frames"] = uint64_t{audio::dropped_frames()};
    result["audio_played_frames"] = uint64_t{audio::played_frames()};
    result["audio_nonzero_frames"] = uint64_t{audio::nonzero_frames()};
    result["audio_wait_callbacks"] = uint64_t{audio::wait_callbacks()};
    result["audio_buffer_ms"] = double{audio::buffer_ms()};
    result["audio_source_hz"] = uint64_t{audio::source_hz()};
    result["audio_backend"] = std::string(audio::backend_name());
    result["audio_dma_ms"] = double{audio::dma_ms()};
    result["audio_target_ms"] = double{audio::target_ms()};
    result["audio_device_xruns"] = int64_t{audio::device_xruns()};
    result["audio_device_buffer_frames"] = int64_t{audio::device_buffer_frames()};
    result["audio_buffering"] = audio::buffering();
    result["background_input_probe"] = input_probe;
    result["renderer"] = "software-native-target";
    return result;
}

nlohmann::json Native::audio_statistics() {
    const audio::AudioTiming timing = audio::take_timing();
    return {
        {"audio_source_gap_ms", timing.source_gap_ms},
        {"audio_callback_gap_ms", timing.callback_gap_ms},
        {"audio_callback_work_ms", timing.callback_work_ms},
        {"audio_source_frames", uint64_t{timing.source_frames}},
        {"audio_source_nonzero_frames", uint64_t{timing.source_nonzero_frames}},
    };
}

}  // namespace vorn::shell
