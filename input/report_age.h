// How old a report of the game is, in VI fields: a report counts as fresh
// while 0 <= now - its field <= 12, so a report ahead of now is not fresh.
#pragma once

#include <optional>

namespace vorn::input {

inline constexpr double fresh_report_fields = 12;

// field is the report's field, or the given stand-in when it has none.
inline bool report_fresh(double now, std::optional<double> field, double absent_field) {
    const double age = now - field.value_or(absent_field);
    return age >= 0 && age <= fresh_report_fields;
}

}  // namespace vorn::input
