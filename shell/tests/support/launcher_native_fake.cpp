/*
 * Stands in for the native side in launcher tests by appending the name of each operation to one
 * shared list and returning a canned answer. Four queries return members the test sets; the others
 * return fixed neutral values: an empty object, no value or false. Arguments are dropped, so a
 * test can check which calls came and in what order, but not what they carried. Only operations
 * overridden here leave an entry.
 */
#include "shell/tests/support/launcher_native_fake.h"

namespace vorn::shell::testing {

// Plain queries are recorded too, so a test that compares the whole list must expect them between
// the actions.
input::GameView LauncherNativeFake::game_view() {
    calls.push_back("game_view");
    return view;
}

OutputSize LauncherNativeFake::output_size() {
    calls.push_back("output_size");
    return output;
}

LaunchReadiness LauncherNativeFake::launch_readiness() {
    calls.push_back("launch_readiness");
    return readiness;
}

std::optional<desktop::ImportKind> LauncherNativeFake::pending_import() {
    calls.push_back("pending_import");
    return pending;
}

// Returns an empty object where a default-constructed value would be null, so looping over its
// members finds none.
nlohmann::json LauncherNativeFake::statistics() {
    calls.push_back("statistics");
    return nlohmann::json::object();
}

nlohmann::json LauncherNativeFake::audio_statistics() {
    calls.push_back("audio_statistics");
    return nlohmann::json::object();
}

// The empty optional means no error text. Starting changes nothing else here: readiness and
// pending keep their values until the test sets new ones.
std::optional<std::string> LauncherNativeFake::start_rom_file(const std::string&) {
    calls.push_back("start_rom_file");
    return std::nullopt;
}

std::optional<std::string> LauncherNativeFake::start_packaged_rom() {
    calls.push_back("start_packaged_rom");
    return std::nullopt;
}

std::optional<std::string> LauncherNativeFake::choose_rom_file() {
    calls.push_back("choose_rom_file");
    return std::nullopt;
}

std::optional<std::string> LauncherNativeFake::choose_module_file() {
    calls.push_back("choose_module_file");
    return std::nullopt;
}

std::optional<Notice> LauncherNativeFake::poll_notice() {
    calls.push_back("poll_notice");
    return std::nullopt;
}

std::optional<std::string> LauncherNativeFake::private_rom_path() {
    calls.push_back("private_rom_path");
    return std::nullopt;
}

void LauncherNativeFake::set_paused(bool) { calls.push_back("set_paused"); }

void LauncherNativeFake::set_controller(int32_t, uint32_t, double, double) { calls.push_back("set_controller"); }

bool LauncherNativeFake::request_minimap_jump(double, double, double, double) {
    calls.push_back("request_minimap_jump");
    return false;
}

void LauncherNativeFake::set_game_image_rect(const input::GameImageRect&) { calls.push_back("set_game_image_rect"); }

void LauncherNativeFake::pulse_haptics(int32_t, int32_t) { calls.push_back("pulse_haptics"); }

void LauncherNativeFake::set_haptics_enabled(bool) { calls.push_back("set_haptics_enabled"); }

void LauncherNativeFake::request_exit(int32_t) { calls.push_back("request_exit"); }

void LauncherNativeFake::log_debug(const std::string&) { calls.push_back("log_debug"); }

}  // namespace vorn::shell::testing
