/*
 * Looks up each typed key's row in the setting table, asks Settings for the value under that row's
 * name and applies the row's fallback, and for numbers its range.
 */
#include "shell/setting_table.h"

namespace vorn::shell {

std::string read_text(const Settings& settings, SettingOf<SettingKind::text> key) {
    const SettingRow& row = setting_row(key.setting);
    return settings.get_string(row.key, std::string(row.fallback.text));
}

double read_number(const Settings& settings, SettingOf<SettingKind::number> key) {
    const SettingRow& row = setting_row(key.setting);
    const double value = settings.get_number(row.key, row.fallback.number);
    return row.range.holds(value) ? value : row.fallback.number;
}

bool read_on_off(const Settings& settings, SettingOf<SettingKind::on_off> key) {
    const SettingRow& row = setting_row(key.setting);
    // The fallback applies only when no number is stored: "2" reads as off even where the fallback
    // is 1.
    return settings.get_number(row.key, row.fallback.number) == 1;
}

uint64_t read_count(const Settings& settings, SettingOf<SettingKind::count> key) {
    return settings.get_count(setting_row(key.setting).key);
}

}  // namespace vorn::shell
