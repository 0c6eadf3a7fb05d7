// The frame trace's writers on the native interface: each runs only while a
// trace is armed, and all but the VI records only on a frame of its window.
#include "files/files.h"
#include "shell/frame_scanout.h"
#include "shell/frame_trace.h"
#include "shell/gpu_probe.h"
#include "shell/native.h"

namespace vorn::shell {
namespace {

// Both ends of the range count: with trace_from 100 and trace_to 102, fields 100, 101 and 102 are
// traced. vi_field is the copy fetch_frame last took from the session.
bool traced_frame(const Native& native) {
    return native.trace.is_open() && native.trace_from <= native.vi_field && native.vi_field <= native.trace_to;
}

// An image counts as CPU-written only if it is the very object held in cpu_image. The probe keeps
// its rendered image in that same field, hence the second test.
ChosenImage facts_of(const Native& native, const desktop::ScanoutImage& image) {
    const bool cpu = &image == native.cpu_image.get() && !probe_active(native.probe_cases);
    return {image.task, cpu, image.target.address, image.target.width};
}

void write_dump(const Native& native, const std::string& name, const std::vector<uint8_t>& bytes) {
    files::write_durably(native.trace_dir / name, bytes);
}

}  // namespace

// No range test here: fetch_frame has already swapped these records out of the session, so one
// skipped now would be lost.
void Native::trace_vi_records(const std::vector<desktop::ViFieldTrace>& records) {
    if (!trace.is_open()) return;
    for (const desktop::ViFieldTrace& record : records) write_record(trace, vi_record(record));
}

// Called before fetch_frame returns early for an unchanged image, so a traced frame gets its
// record even when nothing is uploaded. With no image chosen, the record carries a default
// ChosenImage.
void Native::trace_present(const desktop::ScanoutImage* chosen) {
    if (!traced_frame(*this)) return;
    write_record(trace, present_record(vi_field, vi_revision, frame_present,
                                       chosen != nullptr ? facts_of(*this, *chosen) : ChosenImage{}));
}

void Native::trace_upload(const desktop::ScanoutImage& image, const std::vector<uint8_t>& pixels) {
    if (!traced_frame(*this)) return;
    const ChosenImage facts = facts_of(*this, image);
    const std::string name = pixel_dump_name(facts.cpu, vi_revision, image.task);
    // The dump goes first, so if writing it throws, no record names a file that was not written.
    write_dump(*this, name, pixels);
    write_record(trace, upload_record({facts, vi_field, image.rows, vi_columns, vi_rows, guest_ui.mode, name}));
}

void Native::capture_trace_windows(const std::function<desktop::WindowReadback()>& read_window) {
    if (!traced_frame(*this) || !window_capture_due(window_last_visible, window_last_width, window_pending,
                                                    window_captures, frame_present, image_width)) {
        return;
    }
    const desktop::WindowReadback readback = read_window();
    const std::string name = window_dump_name(window_captures);
    // Counted before the write, so a dump that fails does not leave its name to be used again;
    // window_pending drops only once the record is out.
    window_captures += 1;
    write_dump(*this, name, readback.pixels);
    write_record(trace, window_record(vi_field, readback.width, readback.height, frame_present, name));
    window_pending -= 1;
}

}  // namespace vorn::shell
