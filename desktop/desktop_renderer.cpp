/*
 * Moves captured frames into the session's ring as graphics tasks arrive, and records the VI
 * registers at every screen refresh. The two meet in last_task, which tags each screen update with
 * the newest frame moved.
 */
#include "desktop/desktop_renderer.h"

#include "desktop/frame_ring.h"

namespace vorn::desktop {

namespace {

// Each start word holds the start in its high half and the end in its low half: 0x006C02EC gives
// 108 < 748, a visible span.
bool shows_picture(const guestos::ViRegisters& regs) {
    const auto ordered = [](uint32_t word) { return (word >> 16) < (word & 0xFFFF); };
    return (regs.control & 2) != 0 && ordered(regs.h_start) && ordered(regs.v_start);
}

}  // namespace

void Renderer::process_graphics_task(const guestos::OSTask&) {
    // Without a moved frame, last_task keeps its value.
    if (const auto task = move_pending_frame_into_ring(Session::instance())) {
        last_task = *task;
    }
}

void Renderer::refresh_screen() {
    Session& session = Session::instance();
    const guestos::ViRegisters* regs = guestos::get_vi_registers();
    record_screen_update(session, *regs, session.vi_fields.load(), last_task);
}

void record_screen_update(Session& session, const guestos::ViRegisters& regs, uint64_t field, uint64_t task) {
    std::lock_guard lock(session.vi_mutex);
    const guestos::ViRegisters& old = session.vi_registers;
    const bool picture_lost = shows_picture(old) && !shows_picture(regs);
    // Compared before the registers are overwritten below, since old is a reference to them. After
    // task 7 the minimum becomes 8, which rules out frames made for the previous mode.
    if (picture_lost || old.width != regs.width || (old.control & 3) != (regs.control & 3)) {
        session.minimum_task = task + 1;
    }
    session.vi_registers = regs;
    session.vi_revision += 1;
    session.vi_field = field;
    session.vi_task = task;
    if (session.trace_from_field <= field && field <= session.trace_to_field &&
        session.vi_trace.size() < max_vi_trace_records) {
        session.vi_trace.push_back({regs, session.vi_revision, field, task, session.minimum_task});
    }
}

std::unique_ptr<guestos::renderer::RendererContext> create_renderer(uint8_t*, guestos::renderer::WindowHandle, bool) {
    return std::make_unique<Renderer>();
}

}  // namespace vorn::desktop
