#include "desktop/capture.h"

#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <emmintrin.h>

#include "desktop/frame_ring.h"
#include "desktop/snapshot_copier.h"
#include "guestcore/guest_memory.h"
#include "guestos/external_messages.h"
#include "guestos/rsp_task.h"
#include "guestos/threads.h"
#include "setup/digest.h"

#ifndef VORN_EXPECTED_UCODE_SHA1
#define VORN_EXPECTED_UCODE_SHA1 "0000000000000000000000000000000000000000"
#endif

namespace vorn::desktop {

std::atomic<bool> capture_busy{false};

std::string_view expected_microcode_sha1() { return VORN_EXPECTED_UCODE_SHA1; }

namespace {

using Clock = std::chrono::steady_clock;

int64_t nanoseconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}
double milliseconds(Clock::duration duration) { return static_cast<double>(nanoseconds(duration)) / 1e6; }

[[noreturn]] void fail_capture(const char* message) { throw std::runtime_error(message); }

uint32_t load_native(const uint8_t* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

// Clears capture_busy on every exit of a capture that set it.
struct BusyFlag {
    BusyFlag() = default;
    ~BusyFlag() { capture_busy.store(false); }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
};

// The snapshot buffer, handed back to the pool on every exit before the draw
// list takes it over.
struct Snapshot {
    Snapshot() : buffer(rdram_buffers().take()) {}
    ~Snapshot() { rdram_buffers().give(std::move(buffer.bytes), buffer.snapshot); }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    RdramBuffer buffer;
};

// Keeps the game's other threads running while one long task is decoded and
// rasterized: delivers one host message and lets a higher-priority guest
// thread run, at most once per millisecond.
class RuntimeService {
public:
    RuntimeService(uint8_t* rdram, Clock::time_point start) : rdram_(rdram), last_(start) {}

    void operator()() {
        const Clock::time_point now = Clock::now();
        if (nanoseconds(now - last_) >= service_interval_ns) {
            guestos::wait_for_external_message(rdram_, 0);
            guestos::reschedule(rdram_);
            last_ = now;
        }
    }

private:
    uint8_t* rdram_;
    Clock::time_point last_;
};

// The microcode text that last matched the expected digest. A running game
// submits the same text with every task, so an equal text is compared
// instead of hashed again.
class MicrocodeCheck {
public:
    bool matches(const uint8_t* text, std::string_view expected_sha1) {
        std::lock_guard lock(mutex_);
        if (known_ && expected_sha1_ == expected_sha1 && std::memcmp(text_.data(), text, text_.size()) == 0) {
            return true;
        }
        known_ = false;
        if (vorn::setup::sha1_hex(vorn::setup::ByteSpan(text, text_.size())) != expected_sha1) {
            return false;
        }
        std::memcpy(text_.data(), text, text_.size());
        expected_sha1_.assign(expected_sha1);
        known_ = true;
        return true;
    }

private:
    std::mutex mutex_;
    bool known_ = false;
    std::string expected_sha1_;
    std::array<uint8_t, microcode_text_bytes> text_{};
};

MicrocodeCheck& microcode_check() {
    static MicrocodeCheck check;
    return check;
}

// A graphics task arriving while the previous frame still waits for the
// graphics thread waits for it, passing the pause gate and ending when the
// runtime exits.
void wait_until_no_frame_pending(Session& session) {
    std::unique_lock lock(pending_frame_mutex);
    while (pending_frame.draw_list) {
        lock.unlock();
        session.enter_guest_hook();
        lock.lock();
        pending_frame_taken.wait_for(lock, std::chrono::milliseconds(1), [] { return !pending_frame.draw_list; });
    }
}

void check_write_ranges(const vorn::gfx::RenderOutput& output) {
    if (output.rdram.size() != rdram_bytes) {
        fail_capture("RDP writeback RAM extent mismatch");
    }
    for (const vorn::gfx::WriteRange& range : output.writes) {
        if (range.offset > rdram_bytes || range.length > rdram_bytes - range.offset) {
            fail_capture("RDP writeback range outside RDRAM");
        }
    }
}

void run_capture(Session& session, uint8_t* rdram, const uint8_t* task, std::string_view expected_sha1,
                 RdramBuffer& snapshot) {
    if (task < rdram || static_cast<uint64_t>(task - rdram) > vrt::guest_rw_size - sizeof(guestos::OSTask)) {
        fail_capture("Unknown graphics task");
    }
    guestos::OSTask record;
    std::memcpy(&record, task, sizeof(record));
    if (record.type != guestos::graphics_task_type || record.ucode_size != microcode_text_bytes) {
        fail_capture("Unknown graphics task");
    }

    const Clock::time_point t0 = Clock::now();
    snapshot.snapshot =
        snapshot_copier().copy(rdram, snapshot.bytes.data(), snapshot.snapshot, session.raster_pool.get());
    const uint32_t microcode = record.ucode & 0x1FFFFFFF;
    if (microcode > highest_microcode_offset ||
        !microcode_check().matches(snapshot.bytes.data() + microcode, expected_sha1)) {
        fail_capture("Graphics microcode identity mismatch");
    }
    const Clock::time_point t1 = Clock::now();
    session.capture_snapshot_ms.store(milliseconds(t1 - t0));

    RuntimeService service(rdram, t1);
    const std::function<void()> interpret_service = std::ref(service);
    auto draw_list = std::make_shared<vorn::gfx::DrawList>(
        vorn::gfx::interpret_display_list(std::move(snapshot.bytes), record.data_ptr & 0x1FFFFFFF, interpret_service));
    draw_list->snapshot = snapshot.snapshot;
    const Clock::time_point t2 = Clock::now();
    session.capture_interpret_ms.store(milliseconds(t2 - t1));

    draw_list->task = session.tasks.fetch_add(1) + 1;
    draw_list->vi_field = session.vi_fields.load();
    for (const vorn::gfx::DrawRect& rect : draw_list->rects) {
        session.scanout.record_rendered(rect.target.address, draw_list->task);
    }

    wait_until_no_frame_pending(session);

    auto frame = std::make_shared<RenderedFrame>();
    int64_t service_ns = 0;
    const std::function<void()> render_service = [&] {
        const Clock::time_point entered = Clock::now();
        service();
        service_ns += nanoseconds(Clock::now() - entered);
    };
    const Clock::time_point t3 = Clock::now();
    // A reused buffer holds an earlier snapshot or its render: the pages
    // written since take the list's image first, so that every byte of the
    // frame is what a render into fresh memory gives.
    RdramBuffer target = rdram_buffers().take();
    snapshot_copier().refresh(draw_list->rdram.data(), target.bytes.data(), target.snapshot, draw_list->snapshot,
                              session.raster_pool.get());
    frame->output = vorn::gfx::render_software(*draw_list, render_service, session.raster_pool.get(),
                                               std::move(target.bytes));
    const Clock::time_point t4 = Clock::now();
    frame->software_ms = milliseconds(t4 - t3);
    frame->software_service_ms = static_cast<double>(service_ns) / 1e6;

    check_write_ranges(frame->output);
    snapshot_copier().unprotect(rdram, frame->output.writes);
    for (const vorn::gfx::WriteRange& range : frame->output.writes) {
        write_big_endian(rdram, frame->output.rdram.data(), range.offset, range.length);
    }

    std::lock_guard lock(pending_frame_mutex);
    pending_frame.frame = std::move(frame);
    pending_frame.draw_list = std::move(draw_list);
    pending_frame.annotations = game::take_ui_annotations();
}

}  // namespace

// Byte-reverses each 32-bit word of `count` bytes (a multiple of 4), 16 bytes
// at a time with SSE2 (part of every x86-64 processor).
static void swap_words(const uint8_t* from, uint8_t* to, size_t count) {
    size_t i = 0;
    for (; count - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
    }
    for (; i < count; i += 4) {
        const uint32_t word = __builtin_bswap32(load_native(from + i));
        std::memcpy(to + i, &word, 4);
    }
}

void snapshot_big_endian(const uint8_t* rdram, uint8_t* image) { swap_words(rdram, image, rdram_bytes); }

void write_big_endian(uint8_t* rdram, const uint8_t* image, uint32_t offset, uint32_t length) {
    uint32_t i = offset;
    const uint32_t end = offset + length;
    for (; i < end && (i & 3) != 0; ++i) {
        rdram[i ^ 3] = image[i];
    }
    const uint32_t words = (end - i) & ~3u;
    swap_words(image + i, rdram + i, words);
    i += words;
    for (; i < end; ++i) {
        rdram[i ^ 3] = image[i];
    }
}

void capture_graphics_task(Session& session, uint8_t* rdram, const uint8_t* task, std::string_view expected_sha1) {
    try {
        session.pass_pause_gate();
        if (capture_busy.exchange(true)) {
            fail_capture("Overlapping guest graphics submission");
        }
        const BusyFlag busy;
        Snapshot snapshot;
        run_capture(session, rdram, task, expected_sha1, snapshot.buffer);
    } catch (const guestos::thread_terminated&) {
        throw;
    } catch (const std::exception& error) {
        session.record_failure(error.what());
    }
}

}  // namespace vorn::desktop
