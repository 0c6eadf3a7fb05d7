/*
 * Builds the JSON records of a trace and writes them as lines. The record functions only turn
 * their arguments into JSON; write_record serialises the result to a stream. TraceStream takes
 * output only once open has given it a file, and its close reports whether the buffered rest was
 * written. window_capture_due keeps its state in variables the caller passes in.
 */
#include "shell/frame_trace.h"

#include <ext/stdio_filebuf.h>

namespace vorn::shell {

// A null buffer sets badbit, so output fails until open attaches a real buffer and clears the
// state.
TraceStream::TraceStream() : std::ostream(nullptr) {}

TraceStream::~TraceStream() = default;

void TraceStream::open(files::Descriptor file) {
    // The buffer owns the descriptor from here on and closes it with itself.
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(file.release(), std::ios::out);
    rdbuf(buffer_.get());
    clear();
}

bool TraceStream::is_open() const { return buffer_ != nullptr && buffer_->is_open(); }

void TraceStream::close() {
    // A filebuf's close returns null when the last write fails and also when it is not open, so a
    // second close sets failbit too.
    if (buffer_ == nullptr || buffer_->close() == nullptr) setstate(std::ios::failbit);
}

bool vi_blank(const guestos::ViRegisters& regs) {
    // The start is in the high half and the end in the low half; equal halves count as blank.
    const auto ordered = [](uint32_t word) { return (word >> 16) < (word & 0xFFFF); };
    return !((regs.control & 2) != 0 && ordered(regs.h_start) && ordered(regs.v_start));
}

nlohmann::json vi_record(const vorn::desktop::ViFieldTrace& trace) {
    const guestos::ViRegisters& r = trace.regs;
    // Fourteen plain numbers become a JSON array, so a reader finds each register by its position
    // and the order must stay.
    const nlohmann::json regs = {r.control, r.origin, r.width,   r.v_intr,  r.v_current, r.burst,   r.v_sync,
                                 r.h_sync,  r.leap,   r.h_start, r.v_start, r.v_burst,   r.x_scale, r.y_scale};
    return {{"kind", "vi"},       {"field", trace.field}, {"revision", trace.revision},
            {"regs", regs},       {"task", trace.task},   {"minimum_task", trace.minimum_task},
            {"blank", vi_blank(r)}};
}

nlohmann::json present_record(uint64_t field, uint64_t revision, bool visible, const ChosenImage& chosen) {
    return {{"kind", "present"}, {"field", field},         {"revision", revision},
            {"visible", visible}, {"task", chosen.task},   {"cpu", chosen.cpu},
            {"address", chosen.address}, {"width", chosen.width}};
}

nlohmann::json upload_record(const UploadFacts& facts) {
    return {{"kind", "upload"},
            {"task", facts.image.task},
            {"field", facts.field},
            {"width", facts.image.width},
            {"height", facts.height},
            {"cpu", facts.image.cpu},
            {"vi_columns", facts.vi_columns},
            {"vi_rows", facts.vi_rows},
            {"address", facts.image.address},
            {"ui_mode", facts.ui_mode},
            {"rgba", facts.rgba_name}};
}

nlohmann::json window_record(uint64_t field, uint32_t width, uint32_t height, bool visible,
                             const std::string& bgra_name) {
    return {{"kind", "window"}, {"field", field},     {"width", width},
            {"height", height}, {"visible", visible}, {"bgra", bgra_name}};
}

void write_record(std::ostream& out, const nlohmann::json& record) {
    // dump escapes newlines inside strings, and it throws on invalid UTF-8 before anything reaches
    // the stream.
    const std::string line = record.dump() + "\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

std::string pixel_dump_name(bool cpu, uint64_t revision, uint64_t task) {
    // The revision keeps two CPU-written images after the same task apart.
    if (cpu) return "cpu-" + std::to_string(revision) + "-after-" + std::to_string(task) + ".rgba";
    return "task-" + std::to_string(task) + ".rgba";
}

std::string window_dump_name(uint32_t index) { return "window-" + std::to_string(index) + ".bgra"; }

bool window_capture_due(bool& last_visible, uint32_t& last_width, uint32_t& pending, uint32_t captures,
                        bool visible, uint32_t width) {
    if (captures >= max_window_captures) return false;
    if (visible != last_visible || width != last_width) {
        // A change while read-backs are still due sets the count back to 8 rather than adding to
        // it; five full rounds reach the cap of 40.
        pending = window_captures_per_change;
        last_visible = visible;
        last_width = width;
    }
    return pending != 0;
}

}  // namespace vorn::shell
