// Every configuration key the application reads, with its kind, fallback and
// range, in one table; the readers below take a key from it, so a fallback or
// a range is written once and a key read with the wrong kind does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "shell/settings.h"

namespace vorn::shell {

enum class SettingKind { text, number, on_off, count };

enum class Setting {
    storage,
    audio_backend,
    background_input_probe,
    inputs,
    seconds,
    gpu_probe,
    probe_out,
    trace_out,
    trace_from,
    trace_to,
    audio_trace_out,
    audio_trace_from,
    audio_trace_to,
    debug_input,
    touch_pad,
    haptics,
    direct_mouse,
    direct_touch,
    bundled_rom,
    rom,
    pause_at,
    resume_at,
    display_width,
    display_height,
    compact_telemetry,
    low_latency_present,
    log_level,
    render_driver,
};

// A fallback is a text for text keys and a number for the others.
struct SettingFallback {
    std::string_view text;
    double number = 0;

    constexpr SettingFallback(const char* text_fallback) : text(text_fallback) {}
    constexpr SettingFallback(int number_fallback) : number(number_fallback) {}
};

// The values a number key accepts, both ends included; a value outside them
// (or not a number) reads as the row's fallback.
struct SettingRange {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();

    constexpr bool holds(double value) const { return low <= value && value <= high; }
};

// Seconds of the input controller's clock: 0 leaves the timed step off.
inline constexpr SettingRange clock_seconds{0, std::numeric_limits<double>::infinity()};
// A touch surface needs a width and a height to place the stick on.
inline constexpr SettingRange surface_size{1, std::numeric_limits<double>::max()};

struct SettingRow {
    Setting setting;
    const char* key;
    SettingKind kind;
    SettingFallback fallback;
    SettingRange range = {};
};

inline constexpr std::array<SettingRow, 28> setting_table{{
    {Setting::storage, "vorn.storage", SettingKind::text, ""},
    {Setting::audio_backend, "vorn.audio_backend", SettingKind::text, "aaudio"},
    {Setting::background_input_probe, "vorn.background_input_probe", SettingKind::on_off, 0},
    {Setting::inputs, "vorn.inputs", SettingKind::text, ""},
    {Setting::seconds, "vorn.seconds", SettingKind::number, 0, clock_seconds},
    {Setting::gpu_probe, "vorn.gpu_probe", SettingKind::text, ""},
    {Setting::probe_out, "vorn.probe_out", SettingKind::text, ""},
    {Setting::trace_out, "vorn.trace_out", SettingKind::text, ""},
    {Setting::trace_from, "vorn.trace_from", SettingKind::count, 0},
    {Setting::trace_to, "vorn.trace_to", SettingKind::count, 0},
    {Setting::audio_trace_out, "vorn.audio_trace_out", SettingKind::text, ""},
    {Setting::audio_trace_from, "vorn.audio_trace_from", SettingKind::count, 0},
    {Setting::audio_trace_to, "vorn.audio_trace_to", SettingKind::count, 0},
    {Setting::debug_input, "vorn.debug_input", SettingKind::on_off, 0},
    {Setting::touch_pad, "vorn.touch_pad", SettingKind::on_off, 0},
    {Setting::haptics, "vorn.haptics", SettingKind::on_off, 1},
    {Setting::direct_mouse, "vorn.direct_mouse", SettingKind::on_off, 1},
    {Setting::direct_touch, "vorn.direct_touch", SettingKind::on_off, 1},
    {Setting::bundled_rom, "vorn.bundled_rom", SettingKind::on_off, 0},
    {Setting::rom, "vorn.rom", SettingKind::text, ""},
    {Setting::pause_at, "vorn.pause_at", SettingKind::number, 0, clock_seconds},
    {Setting::resume_at, "vorn.resume_at", SettingKind::number, 0, clock_seconds},
    {Setting::display_width, "display.width", SettingKind::number, 960, surface_size},
    {Setting::display_height, "display.height", SettingKind::number, 720, surface_size},
    {Setting::compact_telemetry, "vorn.compact_telemetry", SettingKind::on_off, 0},
    {Setting::low_latency_present, "vorn.low_latency_present", SettingKind::on_off, 0},
    {Setting::log_level, "vorn.log_level", SettingKind::text, ""},
    {Setting::render_driver, "vorn.render_driver", SettingKind::text, ""},
}};

constexpr const SettingRow& setting_row(Setting setting) { return setting_table[static_cast<size_t>(setting)]; }

// Rows stand at their enumerator's index; a count reads as 0 when absent and
// an on/off key falls back to on or off; a number's fallback lies in its
// range, and only numbers have one (a count is never below 0, an on/off key
// is on only for 1).
consteval bool setting_table_is_consistent() {
    for (size_t i = 0; i < setting_table.size(); ++i) {
        const SettingRow& row = setting_table[i];
        if (static_cast<size_t>(row.setting) != i) return false;
        const SettingRange whole;
        const bool ranged = row.range.low != whole.low || row.range.high != whole.high;
        if (row.kind == SettingKind::number ? !row.range.holds(row.fallback.number) : ranged) return false;
        if (row.kind == SettingKind::count && row.fallback.number != 0) return false;
        if (row.kind == SettingKind::on_off && row.fallback.number != 0 && row.fallback.number != 1) return false;
        if (row.kind != SettingKind::text && !row.fallback.text.empty()) return false;
    }
    return static_cast<size_t>(Setting::render_driver) + 1 == setting_table.size();
}
static_assert(setting_table_is_consistent());

// A key of the table that has the given kind; naming a key of another kind
// is a compile error.
template <SettingKind Kind>
struct SettingOf {
    Setting setting;

    consteval SettingOf(Setting chosen) : setting(chosen) {
        if (setting_row(chosen).kind != Kind) throw "setting read with a getter of another kind";
    }
};

std::string read_text(const Settings& settings, SettingOf<SettingKind::text> key);
// The row's fallback when absent, not a whole number or outside the range.
double read_number(const Settings& settings, SettingOf<SettingKind::number> key);
// On only when the value reads as exactly 1 (1, 1.0, 1e0); the row's
// fallback when absent, empty or not a whole number.
bool read_on_off(const Settings& settings, SettingOf<SettingKind::on_off> key);
uint64_t read_count(const Settings& settings, SettingOf<SettingKind::count> key);

}  // namespace vorn::shell
