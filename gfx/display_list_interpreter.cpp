// The interpreter's main loop, addressing and the display-list commands of
// the graphics microcode (calls, segments, other modes, texture rectangles).
#include "gfx/display_list_interpreter.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "gfx/image_bytes.h"

namespace vorn::gfx {

namespace {

// Keeps the low 29 bits, so 0x80001000 becomes 0x00001000.
constexpr uint32_t physical_mask = 0x1FFFFFFF;
constexpr uint32_t half_packet_one = 0xE1000000;
constexpr uint32_t half_packet_two = 0xF1000000;
constexpr uint32_t cycle_type_shift = 20;
constexpr uint32_t copy_cycle = 2;
// Textures are 4 KiB snapshots: room for a frame's usual few from the start
// spares moving them as the list grows.
constexpr size_t reserved_textures = 16;

// The cast takes bit 15 as the sign: 0xFC00 becomes -1024.
int32_t sign_extend16(uint32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

}  // namespace

DrawList interpret_display_list(RdramView image, uint32_t dl_address, const std::function<void()>& service) {
    DisplayListInterpreter interpreter(image, service);
    return interpreter.run(dl_address);
}

DrawList interpret_display_list(std::vector<uint8_t>&& image, uint32_t dl_address,
                                const std::function<void()>& service) {
    DisplayListInterpreter interpreter(std::move(image), service);
    return interpreter.run(dl_address);
}

DisplayListInterpreter::DisplayListInterpreter(RdramView image, const std::function<void()>& service,
                                               InterpreterSeams seams)
    : service_(service), seams_(seams) {
    if (image.size != rdram_image_bytes || image.data == nullptr) {
        throw std::runtime_error("Expected canonical 8 MiB RDRAM");
    }
    list_.rdram.assign(image.data, image.data + image.size);
    list_.notes.emplace_back(fidelity_note);
    // call_or_branch pushes before it checks the limit, so one extra entry keeps even the refused
    // push from reallocating.
    stack_.reserve(stack_limit + 1);
    list_.textures.reserve(reserved_textures);
}

DisplayListInterpreter::DisplayListInterpreter(std::vector<uint8_t>&& image, const std::function<void()>& service,
                                               InterpreterSeams seams)
    : service_(service), seams_(seams) {
    if (image.size() != rdram_image_bytes) {
        throw std::runtime_error("Expected canonical 8 MiB RDRAM");
    }
    list_.rdram = std::move(image);
    list_.notes.emplace_back(fidelity_note);
    stack_.reserve(stack_limit + 1);
    list_.textures.reserve(reserved_textures);
}

// Each pass sets next_pc_ to the following command before execute runs, so calls, returns and
// texture rectangles redirect the walk simply by overwriting it.
DrawList DisplayListInterpreter::run(uint32_t dl_address) {
    next_pc_ = dl_address & physical_mask;
    for (;;) {
        serve();
        pc_ = next_pc_;
        if ((pc_ & 7) != 0) {
            fail("Misaligned display-list PC");
        }
        require_range(pc_, 8);
        const uint32_t w0 = load_be32(list_.rdram.data() + pc_);
        const uint32_t w1 = load_be32(list_.rdram.data() + pc_ + 4);
        // Counted before execution, so a refused command still shows up in the counts.
        ++list_.op_counts[w0 >> 24];
        next_pc_ = pc_ + 8;
        if (!execute(w0, w1)) {
            // The list is moved out, so an interpreter can run only once and draw_list has nothing
            // dependable to show afterwards.
            return std::move(list_);
        }
        // The budget also stops lists that branch in a circle. 99,999 commands followed by the
        // final end command pass; a 100,000th command that does not end the list fails.
        if (--commands_left_ == 0) {
            fail("Display-list instruction budget exceeded");
        }
    }
}

// pc_ is still the command being executed, not the next one. The suffix needs at most 41
// characters, so the buffer holds it whole.
void DisplayListInterpreter::fail(const char* message, uint32_t w0, uint32_t w1) const {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, " at PC 0x%x words %x %x", pc_, w0, w1);
    throw std::runtime_error(std::string(message) + suffix);
}

void DisplayListInterpreter::require_range(uint64_t address, uint64_t bytes) const {
    // Subtracting from the size, after the first test has ruled out a negative result, avoids a
    // sum that could wrap. In 0x800000 bytes, address 0x7FFFFC leaves 4, so a read of 8 fails.
    if (address > list_.rdram.size() || bytes > list_.rdram.size() - address) {
        fail("RDRAM range exceeds snapshot");
    }
}

uint32_t DisplayListInterpreter::read_u32(uint32_t address) const {
    require_range(address, 4);
    return load_be32(list_.rdram.data() + address);
}

uint16_t DisplayListInterpreter::read_u16(uint32_t address) const {
    require_range(address, 2);
    return load_be16(list_.rdram.data() + address);
}

// With the top bit set the word is a direct address; otherwise bits 24 to 27 pick a segment and
// the low 24 bits are an offset. With segment 6 at 0x200000, 0x06001000 resolves to 0x201000. The
// result may still lie beyond the image, so reads need their own range check.
uint32_t DisplayListInterpreter::resolve(uint32_t w1) const {
    if ((w1 & 0x80000000) != 0) {
        return w1 & physical_mask;
    }
    // Also keeps the segment index within 0 to 15, the size of segments_.
    if (w1 > 0x0FFFFFFF) {
        fail("Invalid segmented address");
    }
    const uint64_t address = uint64_t{segments_[w1 >> 24]} + (w1 & 0xFFFFFF);
    if (address > physical_mask) {
        fail("Segment address overflow");
    }
    return static_cast<uint32_t>(address);
}

void DisplayListInterpreter::serve() const {
    if (service_) {
        service_();
    }
}

bool DisplayListInterpreter::execute(uint32_t w0, uint32_t w1) {
    const uint32_t opcode = w0 >> 24;
    switch (opcode) {
    case 0x05:
        object_palette_load(resolve(w1));
        return true;
    case 0x09:
    case 0x0A:
        draw_background(resolve(w1), opcode == 0x0A);
        return true;
    case 0xDB:
        move_word(w0, w1);
        return true;
    case 0xDE:
        call_or_branch(w0, w1);
        return true;
    case 0xDF:
        // An end command returns to the caller's list; only with no caller left does it end the
        // whole run.
        if (stack_.empty()) {
            return false;
        }
        next_pc_ = stack_.back();
        stack_.pop_back();
        return true;
    case 0xE2:
        update_other_mode(w0, w1, state_.othermode_l);
        return true;
    case 0xE3:
        update_other_mode(w0, w1, state_.othermode_h);
        return true;
    case 0xE4:
    case 0xE5:
        texture_rectangle(w0, w1, opcode == 0xE5);
        return true;
    default:
        // A lone 0xE1 is below this range and is refused, because texture_rectangle consumes the
        // ones that belong to it.
        if (opcode >= 0xE6) {
            execute_rdp(w0, w1);
            return true;
        }
        fail("Unsupported GBI operation", w0, w1);
    }
}

void DisplayListInterpreter::move_word(uint32_t w0, uint32_t w1) {
    if (((w0 >> 16) & 0xFF) != 6 || (w0 & 3) != 0) {
        fail("Unobserved MOVEWORD", w0, w1);
    }
    const uint32_t offset = w0 & 0xFFFF;
    // Offsets count bytes, four for each of the 16 segments: offset 0x18 sets segment 6.
    if (offset >= 64) {
        fail("Invalid segment index", w0, w1);
    }
    segments_[offset / 4] = w1 & physical_mask;
}

void DisplayListInterpreter::call_or_branch(uint32_t w0, uint32_t w1) {
    const uint32_t push = (w0 >> 16) & 0xFF;
    // Zero means a call that will return, one a plain branch that leaves the stack alone.
    if (push == 0) {
        stack_.push_back(pc_ + 8);
        // Checked after the push, so 32 nested calls pass and the 33rd fails.
        if (stack_.size() > stack_limit) {
            fail("Display-list stack exceeds 32");
        }
    } else if (push != 1) {
        fail("Invalid DL push flag", w0, w1);
    }
    next_pc_ = resolve(w1);
}

// Replaces a run of bits in one mode word. The position counts from the top bit, and w1 holds the
// new bits already in place. A low byte of 1 with position 10 gives length 2, shift 20 and mask
// 0x00300000, the cycle type.
void DisplayListInterpreter::update_other_mode(uint32_t w0, uint32_t w1, uint32_t& word) {
    const uint32_t length = (w0 & 0xFF) + 1;
    const uint32_t position = (w0 >> 8) & 0xFF;
    if (length > 32 || position + length > 32) {
        fail("Invalid othermode mask", w0, w1);
    }
    const uint32_t shift = 32 - position - length;
    // The 64-bit one matters for length 32, where shifting a 32-bit value would be undefined.
    const uint32_t mask = static_cast<uint32_t>(((uint64_t{1} << length) - 1) << shift);
    word = (word & ~mask) | (w1 & mask);
}

void DisplayListInterpreter::texture_rectangle(uint32_t w0, uint32_t w1, bool flip) {
    // The rectangle spans three commands of 8 bytes; run has checked only the first.
    require_range(pc_, 24);
    const uint8_t* command = list_.rdram.data() + pc_;
    const uint32_t first_half = load_be32(command + 8);
    const uint32_t second_half = load_be32(command + 16);
    if (first_half != half_packet_one || second_half != half_packet_two) {
        fail("Missing rectangle half packets", first_half, second_half);
    }
    // run sees only the first of the three commands, so the two half packets are counted here.
    // They take nothing from the command budget.
    ++list_.op_counts[0xE1];
    ++list_.op_counts[0xF1];
    const uint32_t coordinates = load_be32(command + 12);
    const uint32_t steps = load_be32(command + 20);

    DrawRect rect = rect_with_state();
    // Edges carry two fraction bits, so 1280 means pixel 320. The lower right corner is in w0, the
    // upper left in w1.
    rect.lrx = static_cast<int32_t>((w0 >> 12) & 0xFFF);
    rect.lry = static_cast<int32_t>(w0 & 0xFFF);
    const uint32_t tile = (w1 >> 24) & 7;
    rect.ulx = static_cast<int32_t>((w1 >> 12) & 0xFFF);
    rect.uly = static_cast<int32_t>(w1 & 0xFFF);
    rect.s = sign_extend16(coordinates >> 16);
    rect.t = sign_extend16(coordinates);
    rect.dsdx = sign_extend16(steps >> 16);
    rect.dtdy = sign_extend16(steps);
    rect.flip = flip;

    // Bit 20 is the low bit of the cycle type, so types 1 and 3 are refused and 0 and 2 go on.
    if ((state_.othermode_h >> cycle_type_shift) & 1) {
        fail("Unobserved cycle mode", w0, w1);
    }
    if ((rect.ulx & 3) != 0 || (rect.uly & 3) != 0) {
        fail("Unobserved fractional rectangle edges", w0, w1);
    }
    // Copy rectangles name their last pixel inclusively. A right edge of 1279 becomes 1280, so
    // both modes record exclusive edges on whole pixels. The horizontal step is quartered, 4096
    // becoming 1024, while dtdy stays as read.
    if (((state_.othermode_h >> cycle_type_shift) & 3) == copy_cycle) {
        if ((rect.lrx & 3) != 3 || (rect.lry & 3) != 3) {
            fail("Unobserved fractional rectangle edges", w0, w1);
        }
        rect.lrx = (rect.lrx | 3) + 1;
        rect.lry = (rect.lry | 3) + 1;
        rect.dsdx /= 4;
    } else if ((rect.lrx & 3) != 0 || (rect.lry & 3) != 0) {
        fail("Unobserved fractional rectangle edges", w0, w1);
    }
    // Looked up before recording, so a refused texture leaves no rectangle behind.
    rect.texture = texture_for_tile(tile);
    record_rect(rect);
    // Steps over both half packets, replacing the 8-byte advance set by run.
    next_pc_ = pc_ + 24;
}

DrawRect DisplayListInterpreter::rect_with_state() const {
    DrawRect rect = state_;
    rect.pc = pc_;
    return rect;
}

void DisplayListInterpreter::record_rect(const DrawRect& rect) {
    if (state_.target.width < 1 || state_.target.width > 1024 || state_.target.format != 0 || state_.target.size != 2) {
        fail("Unsupported or unset color target");
    }
    if (scissor_field_ != 0) {
        fail("Interlaced RDP scissor requires new evidence");
    }
    list_.rects.push_back(rect);
    // Checked after appending, so the rectangle that breaks the budget is still in the list.
    if (list_.rects.size() > seams_.rectangle_budget) {
        fail("Rectangle budget exceeded");
    }
    WrittenArea area;
    area.bounds = raster_bounds(rect);
    // An empty rectangle still gets an entry in written_, which keeps one entry for each recorded
    // rectangle, but it must not widen the span.
    if (!area.bounds.empty()) {
        area.extent = byte_extent(rect, area.bounds);
        // The span starts as UINT64_MAX to 0, so the first non-empty area sets both ends.
        written_span_.first = std::min(written_span_.first, area.extent.first);
        written_span_.end = std::max(written_span_.end, area.extent.end);
    }
    written_.push_back(area);
}

}  // namespace vorn::gfx
