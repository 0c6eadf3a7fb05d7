// The native interface's small operations: the controller ports, haptic
// pulses, the log, the interface defaults and teardown.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/session.h"
#include "platform/log.h"
#include "shell/native.h"
#include "support/native_rig.h"
#include "support/scratch_folder.h"

namespace vorn::shell {
namespace {

using testing::NativeRig;

// Calls the small operations of Native one at a time and checks what reaches the session's
// controller ports, the recorded haptic pulses, the captured output or the hooks. Tests that need
// the full fixture build a NativeRig, while the hook and default tests build their own objects.
// The controller ports belong to the one session of the process, so the table of controller cases
// fills both with a known pattern before each call. The last tests cover the big-endian reader and
// teardown in an empty folder.
struct PortState {
    uint32_t buttons;
    float x;
    float y;
};

// Takes an index from 0, while set_controller() numbers the ports from 1. The fields are atomic
// and loaded one by one, so the result is no single snapshot if another thread writes meanwhile.
PortState read_port(int index) {
    auto& port = desktop::Session::instance().controllers[index];
    return {port.buttons.load(), port.stick_x.load(), port.stick_y.load()};
}

TEST(NativeControls, SetControllerStoresOnlyValidCallsWhileInputIsOpen) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int32_t port;
        uint32_t buttons;
        double x, y;
        bool user_paused, unfocused, minimized, probe;
        bool stored;
        PortState expected;
    };
    // Only the low 16 button bits are kept, so 0x12345 becomes 0x2345, and the sticks are limited
    // to -1 to 1, so 1.7 and -3 become 1 and -1. NaN and infinity are not clamped: they drop the
    // whole call, buttons included. The probe flag lifts the block for an unfocused window. The
    // stick values are exact in binary, which allows the comparisons for equality.
    const Case cases[] = {
        {"port 1", 1, 0x8000, 0.5, -0.25, false, false, false, false, true, {0x8000, 0.5f, -0.25f}},
        {"port 2", 2, 0x0100, 0, 0, false, false, false, false, true, {0x0100, 0, 0}},
        {"port 0", 0, 0x8000, 0.5, 0.5, false, false, false, false, false, {}},
        {"port 3", 3, 0x8000, 0.5, 0.5, false, false, false, false, false, {}},
        {"NaN stick", 1, 0x8000, nan, 0.5, false, false, false, false, false, {}},
        {"infinite stick", 1, 0x8000, 0.5, -inf, false, false, false, false, false, {}},
        {"clamped sticks", 1, 0x12345, 1.7, -3, false, false, false, false, true, {0x2345, 1.0f, -1.0f}},
        {"user paused", 1, 0x8000, 0.5, 0.5, true, false, false, false, false, {}},
        {"minimized", 1, 0x8000, 0.5, 0.5, false, false, true, false, false, {}},
        {"unfocused", 1, 0x8000, 0.5, 0.5, false, true, false, false, false, {}},
        {"unfocused with probe", 1, 0x8000, 0.5, 0.5, false, true, false, true, true, {0x8000, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeRig rig;
        Native& native = *rig.native;
        // A pattern that no case sends, so that a call that was ignored can be told from one that
        // stored zeros, and a write to the wrong port shows up too.
        for (int i = 0; i < 2; ++i) {
            auto& port = desktop::Session::instance().controllers[i];
            port.buttons = 0x7777;
            port.stick_x = 0.125f;
            port.stick_y = 0.125f;
        }
        native.applied_user_paused = c.user_paused;
        native.applied_unfocused = c.unfocused;
        native.applied_minimized = c.minimized;
        native.applied_input_probe = c.probe;
        native.set_controller(c.port, c.buttons, c.x, c.y);
        // -1 matches neither index, so a refused call expects both ports to keep the pattern.
        // Otherwise port 1 maps to index 0 and port 2 to index 1.
        const int written = c.stored ? c.port - 1 : -1;
        for (int i = 0; i < 2; ++i) {
            const PortState port = read_port(i);
            const PortState want = i == written ? c.expected : PortState{0x7777, 0.125f, 0.125f};
            EXPECT_EQ(port.buttons, want.buttons) << "port " << i + 1;
            EXPECT_EQ(port.x, want.x) << "port " << i + 1;
            EXPECT_EQ(port.y, want.y) << "port " << i + 1;
        }
    }
}

TEST(NativeControls, SetControllerIgnoredWhileTheSessionIsPaused) {
    NativeRig rig;
    desktop::Session::instance().set_suspended(true);
    rig.native->set_controller(1, 0x8000, 0.5, 0.5);
    EXPECT_EQ(read_port(0).buttons, 0u);
    // The same call is repeated after resuming, so the pause is the only difference between the
    // two results. It also leaves the session running for the tests that follow.
    desktop::Session::instance().set_suspended(false);
    rig.native->set_controller(1, 0x8000, 0.5, 0.5);
    EXPECT_EQ(read_port(0).buttons, 0x8000u);
}

// A pulse is limited to 1 to 200 in duration and 1 to 255 in strength, so 500 and 300 become 200
// and 255, and zero or negative values become 1. An empty list means that nothing may be handed
// on.
TEST(NativeControls, PulseHapticsClampsAndStaysQuietWhenDisabledOrRumbling) {
    struct Case {
        const char* name;
        int32_t duration, strength;
        bool enabled, rumbling;
        std::vector<std::pair<int, int>> handed;
    };
    const Case cases[] = {
        {"lowest", 0, 0, true, false, {{1, 1}}},
        {"highest", 500, 300, true, false, {{200, 255}}},
        {"negative", -20, -5, true, false, {{1, 1}}},
        {"in range", 30, 100, true, false, {{30, 100}}},
        {"disabled", 30, 100, false, false, {}},
        {"long rumble", 30, 100, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeRig rig;
        rig.native->set_haptics_enabled(c.enabled);
        rig.native->long_rumble = c.rumbling;
        rig.native->pulse_haptics(c.duration, c.strength);
        // Compares the whole list, so a pulse handed on twice fails as well as a wrong one.
        EXPECT_EQ(NativeRig::pulses, c.handed);
    }
}

TEST(NativeControls, LogWarningWritesTheTextUnchanged) {
    NativeRig rig;
    ::testing::internal::CaptureStdout();
    // The text holds a format directive on purpose: used as a format string it would be expanded,
    // or read an argument that is not there.
    rig.native->log_warning("100%s");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("100%s"), std::string::npos) << out;
}

TEST(NativeControls, HooksAreMovedInAndAnswer) {
    Settings settings;
    // Captured by reference in the exit hook, so it has to outlive the Native that owns the hook.
    int exit_code = -1;
    NativeHooks hooks{[] { return OutputSize{800, 600}; }, [&](int32_t code) { exit_code = code; },
                      [] { return std::string("r"); }};
    Native native(settings, std::move(hooks));
    EXPECT_FALSE(hooks.output_size);
    EXPECT_FALSE(hooks.request_exit);
    EXPECT_FALSE(hooks.renderer_name);
    EXPECT_EQ(native.output_size().width, 800);
    native.request_exit(3);
    EXPECT_EQ(exit_code, 3);

    // Empty hooks are accepted on construction. The failure comes when one is called, as an empty
    // std::function throws std::bad_function_call.
    Native empty(settings, NativeHooks{});
    EXPECT_THROW(empty.output_size(), std::bad_function_call);
    EXPECT_THROW(empty.request_exit(0), std::bad_function_call);
}

// An implementation that provides only what it must keeps the interface's
// defaults.
class MinimalNative : public NativeApi {
public:
    // Filled by log_debug(), which makes it visible where the default log_warning() sends its
    // text.
    std::vector<std::string> debug_lines;
    input::GameView game_view() override { return {}; }
    nlohmann::json statistics() override { return {}; }
    nlohmann::json audio_statistics() override { return {}; }
    std::optional<std::string> start_rom_file(const std::string&) override { return {}; }
    std::optional<std::string> start_packaged_rom() override { return {}; }
    std::optional<std::string> choose_rom_file() override { return {}; }
    std::optional<Notice> poll_notice() override { return {}; }
    std::optional<std::string> private_rom_path() override { return {}; }
    void set_paused(bool) override {}
    void set_controller(int32_t, uint32_t, double, double) override {}
    bool request_minimap_jump(double, double, double, double) override { return true; }
    void set_game_image_rect(const input::GameImageRect&) override {}
    void pulse_haptics(int32_t, int32_t) override {}
    void set_haptics_enabled(bool) override {}
    void request_exit(int32_t) override {}
    OutputSize output_size() override { return {}; }
    void log_debug(const std::string& text) override { debug_lines.push_back(text); }
};

TEST(NativeControls, InterfaceDefaults) {
    MinimalNative minimal;
    // The calls go through the base type, as those of the interface's users do.
    NativeApi& api = minimal;
    EXPECT_EQ(api.choose_module_file(), "Choosing a game module is not supported");
    const LaunchReadiness readiness = api.launch_readiness();
    EXPECT_FALSE(readiness.module_import_offered || readiness.module_found || readiness.module_rejected ||
                 readiness.rom_copy_present);
    // Asked twice because the answer must not depend on an earlier call.
    EXPECT_FALSE(api.pending_import());
    EXPECT_FALSE(api.pending_import());
    EXPECT_FALSE(api.request_direct_cursor(Point{10, 10}, 1));
    EXPECT_FALSE(api.request_cursor_pick(Point{10, 10}, 1));
    EXPECT_TRUE(api.debug_logging());
    api.log_warning("50% done");
    // The default log_warning() passes its text on to log_debug() with the percent sign intact.
    EXPECT_EQ(minimal.debug_lines, std::vector<std::string>{"50% done"});
}

TEST(NativeControls, ReadBe32IsBigEndianAndStaysInsideTheView) {
    const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
    struct Case {
        uint32_t offset;
        uint32_t value;
    };
    // With 5 bytes, offset 1 is the last that leaves room for four. Offset 2 would need a sixth
    // byte and gives 0. For 0xFFFFFFFF, adding 4 in 32 bits wraps to 3, which would pass a
    // careless check against the size.
    for (const Case c : {Case{0, 0x12345678}, Case{1, 0x3456789A}, Case{2, 0}, Case{0xFFFFFFFF, 0}}) {
        EXPECT_EQ(read_be32(bytes, c.offset), c.value) << c.offset;
    }
    EXPECT_EQ(read_be32({}, 0), 0u);
}

TEST(NativeControls, DestroyingWithoutATraceTouchesNoFile) {
    testing::ScratchFolder folder;
    const auto previous = std::filesystem::current_path();
    // A file created under a relative name would land in this empty folder, where the last check
    // finds it.
    std::filesystem::current_path(folder.path());
    { NativeRig rig; }
    // Leaves the scratch folder before it is destroyed at the end of the test.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace vorn::shell
