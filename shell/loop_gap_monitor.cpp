/*
 * Measures the time between successive observe calls and, for a long gap, returns one line that
 * splits it into the measured phases and the rest. The caller fills in the phase durations between
 * calls.
 */
#include "shell/loop_gap_monitor.h"

#include <cstdio>

namespace vorn::shell {
namespace {

constexpr size_t max_line_length = 255;

double to_ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

std::optional<std::string> LoopGapMonitor::observe(uint64_t now_ns, const std::string& state) {
    const uint64_t prev = previous_ns;
    const bool had = has_previous;
    stamp_ns = now_ns;
    previous_ns = now_ns;
    has_previous = true;
    // A clock that went backwards would wrap the unsigned difference into a huge gap.
    if (!had || now_ns < prev) {
        return std::nullopt;
    }
    const double gap_ms = to_ms(now_ns - prev);
    if (gap_ms <= threshold_ms) {
        return std::nullopt;
    }
    // Counted gaps do not move last_warning_ns: after a warning at 0 ms, gaps ending at 300, 600
    // and 900 ms are counted, and one at 1200 ms is reported with "+3 similar suppressed".
    if (warned && to_ms(now_ns - last_warning_ns) < repeat_window_ms) {
        ++suppressed;
        return std::nullopt;
    }
    const double sum_ms = to_ms(tick_ns) + to_ms(scripts_ns) + to_ms(draw_ns) + to_ms(present_ns);
    const double outside_ms = gap_ms - sum_ms < 0 ? 0.0 : gap_ms - sum_ms;
    char buffer[max_line_length + 1];
    std::snprintf(buffer, sizeof buffer,
                  "VORN loop gap %.0f ms (tick %.0f, scripts %.0f, draw %.0f, present %.0f, outside %.0f)", gap_ms,
                  to_ms(tick_ns), to_ms(scripts_ns), to_ms(draw_ns), to_ms(present_ns), outside_ms);
    std::string text = buffer;
    if (!state.empty()) {
        text += " [" + state + "]";
    }
    if (suppressed > 0) {
        text += " +" + std::to_string(suppressed) + " similar suppressed";
    }
    suppressed = 0;
    last_warning_ns = now_ns;
    warned = true;
    return text;
}

}  // namespace vorn::shell
