// The records of the frame trace: one compact JSON line per VI screen update,
// per fetch decision, per uploaded image and per window read-back, and the
// names and whole-file writes of the pixel dumps beside them.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/session_state.h"
#include "files/files.h"

namespace vorn::shell {

// Most window read-backs one trace writes, and read-backs taken after each
// change of what the window shows.
inline constexpr uint32_t max_window_captures = 40;
inline constexpr uint32_t window_captures_per_change = 8;

// True unless the registers show a picture: a 16- or 32-bit mode with the
// horizontal and vertical start positions below their end positions.
bool vi_blank(const guestos::ViRegisters& regs);

nlohmann::json vi_record(const vorn::desktop::ViFieldTrace& trace);

// What a fetch chose, as the "present" and "upload" records report it.
struct ChosenImage {
    uint64_t task = 0;
    bool cpu = false;
    uint32_t address = 0;
    uint32_t width = 0;
};
nlohmann::json present_record(uint64_t field, uint64_t revision, bool visible, const ChosenImage& chosen);

struct UploadFacts {
    ChosenImage image;
    uint64_t field = 0;
    uint32_t height = 0;
    uint32_t vi_columns = 0;
    uint32_t vi_rows = 0;
    std::string ui_mode;
    std::string rgba_name;
};
nlohmann::json upload_record(const UploadFacts& facts);

nlohmann::json window_record(uint64_t field, uint32_t width, uint32_t height, bool visible,
                             const std::string& bgra_name);

// The open "frames.jsonl": a buffered output stream over a file that was
// created without following a link planted at its name (files::create_file).
class TraceStream : public std::ostream {
public:
    TraceStream();
    ~TraceStream() override;
    TraceStream(const TraceStream&) = delete;
    TraceStream& operator=(const TraceStream&) = delete;

    void open(files::Descriptor file);
    bool is_open() const;
    // Writes out what is buffered and closes; a failure sets failbit.
    void close();

private:
    std::unique_ptr<std::filebuf> buffer_;
};

// Writes the record and its newline with one write, then flushes, so the
// file only ever holds whole lines.
void write_record(std::ostream& out, const nlohmann::json& record);

// "cpu-<revision>-after-<task>.rgba" for a CPU-written image, else "task-<task>.rgba".
std::string pixel_dump_name(bool cpu, uint64_t revision, uint64_t task);
std::string window_dump_name(uint32_t index);

// The read-back plan after each change of what the window shows.
struct WindowCaptureState {
    uint32_t captures = 0;  // read-backs written
    uint32_t pending = 0;   // read-backs still due since the last change
    bool last_visible = false;
    uint32_t last_width = 0;
};
// Whether this frame takes a read-back: a change of visibility or image width
// arms `window_captures_per_change` read-backs, counting this frame; never
// more than `max_window_captures` in all. The caller counts the read-back
// (captures + 1, pending - 1) once it is written.
bool window_capture_due(bool& last_visible, uint32_t& last_width, uint32_t& pending, uint32_t captures,
                        bool visible, uint32_t width);

}  // namespace vorn::shell
