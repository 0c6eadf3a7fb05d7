// The application's definitions of the host hooks the runtime calls, and the
// guest hooks of the host table that pass the session's pause gate.
#include "desktop/session_hooks.h"

#include <thread>

#include "desktop/capture.h"
#include "desktop/output_services.h"
#include "desktop/scanout.h"
#include "desktop/session.h"
#include "guestcore/host_hooks.h"
#include "guestcore/runtime_flags.h"
#include "guestos/external_messages.h"
#include "guestos/threads.h"
#include "libvrt/src/rom_image.h"

namespace vorn::desktop {

namespace {

constexpr uint32_t ai_fifo_full = 0x80000000u;

}  // namespace

uint32_t vi_line_at(uint64_t elapsed_ns, uint64_t vi_fields) {
    const uint64_t phase = elapsed_ns % vi_field_ns;
    const uint64_t line = phase * vi_lines_per_field / vi_field_ns;
    return static_cast<uint32_t>((line & ~uint64_t{1}) | (vi_fields & 1));
}

void vi_current_line(uint8_t* rdram, vrt_context* ctx) {
    Session& session = Session::instance();
    session.enter_guest_hook();
    // Guest code may spin on this register, so each read takes in external messages and lets other
    // guest threads run before it answers.
    guestos::wait_for_external_message(rdram, 0);
    guestos::reschedule(rdram);
    std::this_thread::yield();
    // The guest clock stands still during a pause, so the line does not jump ahead on resume.
    const uint64_t elapsed = static_cast<uint64_t>(session.guest_clock() - session.start_time_ns);
    // r2 is the MIPS return value register.
    ctx->r2 = vi_line_at(elapsed, session.vi_fields.load());
}

void guest_wait(uint8_t* rdram) {
    Session::instance().enter_guest_hook();
    guestos::wait_for_external_message(rdram, 1);
    guestos::reschedule(rdram);
}

void guest_poll(uint8_t* rdram) {
    Session::instance().enter_guest_hook();
    guestos::wait_for_external_message(rdram, 0);
    guestos::reschedule(rdram);
    std::this_thread::yield();
}

}  // namespace vorn::desktop

using vorn::desktop::Session;

extern "C" {

int64_t vorn_guest_clock() { return Session::instance().guest_clock(); }

void vorn_pause_gate() { Session::instance().pass_pause_gate(); }

void vorn_vi_swap(uint8_t* rdram, uint32_t framebuffer) {
    vorn::desktop::scan_out_swap(Session::instance(), rdram, framebuffer);
}

uint32_t vorn_ai_status(uint8_t* rdram) {
    Session::instance().enter_guest_hook();
    const uint32_t status = vorn::audio::ai_status();
    if ((status & vorn::desktop::ai_fifo_full) != 0) {
        // Checked again before waiting, because the runtime may have begun to exit since the gate
        // was passed.
        if (vrt::runtime_exited.load()) {
            throw guestos::thread_terminated();
        }
        guestos::wait_for_external_message(rdram, 1);
        guestos::reschedule(rdram);
    }
    // This is the status read before the wait, so a full FIFO is still reported as full and the
    // guest has to ask again.
    return status;
}

bool vorn_rom_supplied(const std::string& game_id) {
    // A matching id is not enough: the session must have started and the runtime must hold a ROM.
    return game_id == "vorn-ntsc-u" && Session::instance().started.load() && vrt::is_rom_loaded();
}

}  // extern "C"

// Supplies the session and the expected microcode hash, which the hook's own arguments do not
// carry.
extern "C" void vorn_capture_submit(uint8_t* rdram, const uint8_t* task) {
    vorn::desktop::capture_graphics_task(Session::instance(), rdram, task, vorn::desktop::expected_microcode_sha1());
}
