// The statistics objects: every key with its JSON type, on top of the game
// view's own keys, and the audio timing maxima that reset on reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "audio/audio.h"
#include "audio/program_output.h"
#include "input/game_view_json.h"
#include "shell/native.h"
#include "support/native_rig.h"

namespace vorn::shell {
namespace {

using testing::NativeRig;
using Type = nlohmann::json::value_t;

TEST(NativeStatistics, EveryKeyWithItsTypeBeforeAnyGame) {
    NativeRig rig;
    const nlohmann::json stats = rig.native->statistics();
    const std::map<std::string, Type> keys = {
        {"tasks", Type::number_unsigned},
        {"samples", Type::number_unsigned},
        {"host_seconds", Type::number_float},
        {"scanout_visible", Type::boolean},
        {"vi_revision", Type::number_unsigned},
        {"vi_width", Type::number_unsigned},
        {"vi_origin", Type::number_unsigned},
        {"cpu_swaps", Type::number_unsigned},
        {"vi_rows", Type::number_unsigned},
        {"render_driver", Type::string},
        {"upload_bytes", Type::number_unsigned},
        {"software_ms", Type::number_float},
        {"software_service_ms", Type::number_float},
        {"raster_helpers", Type::number_unsigned},
        {"rumble_starts", Type::number_unsigned},
        {"capture_snapshot_ms", Type::number_float},
        {"capture_interpret_ms", Type::number_float},
        {"system_cursor_hidden", Type::boolean},
        {"audio_underruns", Type::number_unsigned},
        {"audio_dropped_frames", Type::number_unsigned},
        {"audio_played_frames", Type::number_unsigned},
        {"audio_nonzero_frames", Type::number_unsigned},
        {"audio_wait_callbacks", Type::number_unsigned},
        {"audio_buffer_ms", Type::number_float},
        {"audio_source_hz", Type::number_unsigned},
        {"audio_backend", Type::string},
        {"audio_dma_ms", Type::number_float},
        {"audio_target_ms", Type::number_float},
        {"audio_device_xruns", Type::number_integer},
        {"audio_device_buffer_frames", Type::number_integer},
        {"audio_buffering", Type::boolean},
        {"background_input_probe", Type::boolean},
        {"renderer", Type::string},
    };
    ASSERT_EQ(keys.size(), 33u);
    for (const auto& [key, type] : keys) {
        ASSERT_TRUE(stats.contains(key)) << key;
        // A signed count that happens to be non-negative may read as unsigned.
        const Type actual = stats[key].type();
        const bool integer_ok = type == Type::number_integer && actual == Type::number_unsigned;
        EXPECT_TRUE(actual == type || integer_ok) << key << " is " << stats[key].type_name();
    }
    // Every member of the game view is there too, with the view's values.
    const nlohmann::json view = game_view_to_json(rig.native->game_view());
    for (const auto& [key, value] : view.items()) {
        EXPECT_TRUE(stats.contains(key)) << key;
    }
    EXPECT_EQ(stats.size(), view.size() + keys.size());
    EXPECT_EQ(stats["tasks"], 0u);
    EXPECT_EQ(stats["rumble_starts"], 0u);
    EXPECT_EQ(stats["raster_helpers"], 0u);
    EXPECT_EQ(stats["scanout_visible"], false);
    EXPECT_EQ(stats["render_driver"], "test-renderer");
    EXPECT_EQ(stats["renderer"], "software-native-target");
    EXPECT_EQ(stats["ui_mode"], "unknown");
    EXPECT_EQ(stats["guest_mode"], -1);
    EXPECT_EQ(stats["message_id"], -1);
    EXPECT_EQ(stats["fields"], 0);
    // The written text lists the members sorted by key: the object type
    // keeps its members so (an insertion-ordered one would not).
    static_assert(std::is_same_v<decltype(rig.native->statistics()), nlohmann::json>);
}

// A host clock that moves one millisecond at every reading, so that every
// gap and every callback's work is measured above zero.
int64_t ticking_clock_ns() {
    static int64_t now = 0;
    return now += 1'000'000;
}

TEST(NativeStatistics, AudioTimingMaximaResetOnReadingTotalsStay) {
    NativeRig rig;
    audio::Output& output = audio::program_output();
    const audio::Host before = output.host();
    audio::Host ticking = audio::standalone_host();
    ticking.steady_clock_ns = ticking_clock_ns;
    audio::set_host(ticking);
    audio::set_frequency(32000);
    std::vector<int16_t> samples(2 * 128, 1000);
    audio::queue_samples(samples.data(), samples.size());
    audio::queue_samples(samples.data(), samples.size());
    std::vector<float> out(2 * 512);
    audio::device_callback(&output, out.data(), 512);
    audio::device_callback(&output, out.data(), 512);

    const nlohmann::json first = rig.native->audio_statistics();
    const nlohmann::json second = rig.native->audio_statistics();
    audio::set_host(before);
    ASSERT_EQ(first.size(), 5u);
    for (const char* key : {"audio_source_gap_ms", "audio_callback_gap_ms", "audio_callback_work_ms"}) {
        EXPECT_TRUE(first[key].is_number_float()) << key;
        EXPECT_GT(first[key], 0.0) << key;
        EXPECT_EQ(second[key], 0.0) << key;
    }
    for (const char* key : {"audio_source_frames", "audio_source_nonzero_frames"}) {
        EXPECT_TRUE(first[key].is_number_unsigned()) << key;
        EXPECT_EQ(second[key], first[key]) << key;
    }
    EXPECT_EQ(first["audio_source_frames"], 256u);
}

}  // namespace
}  // namespace vorn::shell
