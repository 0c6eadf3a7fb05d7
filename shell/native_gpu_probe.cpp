// The GPU probe's work on the native interface: each manifest case goes
// through the frame ring like a captured task, the fetch renders and shows
// it, and some frames later the window is read back and the case's files
// are written.
#include <stdexcept>

#include "desktop/session.h"
#include "files/files.h"
#include "gfx/display_list_interpreter.h"
#include "platform/app.h"
#include "platform/log.h"
#include "setup/digest.h"
#include "shell/gpu_probe.h"
#include "shell/native.h"

namespace vorn::shell {
namespace {

// Frames the window gets to settle after a case image is first presented.
constexpr uint32_t probe_settle_frames = 5;

}  // namespace

void Native::replay_gpu_probe_case() {
    const nlohmann::json& entry = probe_cases.at(probe_case);
    std::vector<uint8_t> ram = read_probe_ram(entry);
    probe_ram_sha256 = setup::sha256_hex(ram);
    check_probe_ram_hash(entry, probe_ram_sha256);
    const uint32_t root = probe_root(entry, probe_case);
    auto list = std::make_shared<const gfx::DrawList>(
        gfx::interpret_display_list({ram.data(), ram.size()}, root, std::function<void()>()));
    ram = {};

    desktop::Session& session = desktop::Session::instance();
    {
        std::lock_guard lock(session.session_mutex);
        const size_t slot = static_cast<size_t>(session.next_frame);
        session.draw_lists[slot] = std::move(list);
        session.frame_annotations[slot] = {};
        session.frames[slot] = nullptr;
        session.latest_frame = slot;
        session.frame_ready = true;
        session.next_frame = (slot + 1) % desktop::frame_ring_slots;
    }
    probe_loaded = true;
    probe_presented = false;
}

void Native::capture_gpu_probe(const std::function<desktop::WindowReadback()>& read_window) {
    try {
        capture_trace_windows(read_window);
    } catch (const std::exception& error) {
        log::error("VORN frame trace: %s", error.what());
        desktop::Session::instance().fail(error.what());
        return;
    }
    try {
        if (!probe_active(probe_cases) || !probe_presented) return;
        probe_frames += 1;
        if (probe_frames <= probe_settle_frames) return;

        const desktop::WindowReadback readback = read_window();
        const std::string stem = "case-" + std::to_string(probe_case);
        files::write_durably(probe_out / (stem + ".bgra"), readback.pixels);
        const ProbeCapture capture{readback.width, readback.height, image_width,        image_height,
                                   hooks.renderer_name(), presented, probe_ram_sha256, platform::linked_version()};
        const nlohmann::json description = probe_description(probe_cases.at(probe_case), capture);
        files::write_durably(probe_out / (stem + ".json"), probe_description_text(description));
        log::info("VORN GPU probe captured case %u", probe_case);

        probe_frames = 0;
        probe_loaded = false;
        probe_presented = false;
        probe_case += 1;
        if (probe_case == probe_cases.size()) {  // elements of an array, members of an object
            log::info("VORN GPU probe complete");
            probe_cases = nlohmann::json();
        }
    } catch (const std::exception& error) {
        log::error("VORN GPU probe: %s", error.what());
        probe_cases = nlohmann::json();
        desktop::Session::instance().fail(error.what());
    }
}

}  // namespace vorn::shell
