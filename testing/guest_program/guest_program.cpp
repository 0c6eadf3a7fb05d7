/*
 * Runs a scripted guest that boots, creates its threads and uses the runtime's services one after
 * another, while a test watches from host threads. `install` registers the sections, ROM and
 * FlashRAM; then the boot function starts the idle thread, which starts the main thread, which
 * works through the `run_*` functions in sequence. Guest code reaches the services through `call`
 * and waits for their messages through `receive`. What it sees goes through `note` and `step` into
 * one mutex-guarded record, which `results` and `wait_for_step` read from the test's side. The
 * main thread creates the queues and binds the events first, because the later steps depend on
 * them.
 */
#include "testing/guest_program/guest_program.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "desktop/flashram.h"
#include "guestcore/guest_memory.h"
#include "guestcore/host_hooks.h"
#include "guestos/external_messages.h"
#include "guestos/vi.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/pi_flashram_port.h"
#include "libvrt/src/pi_services.h"
#include "libvrt/src/rom_image.h"
#include "libvrt/src/sections.h"
#include "libvrt/src/services_audio.h"
#include "libvrt/src/services_controller.h"
#include "libvrt/src/services_threads.h"
#include "libvrt/src/services_time.h"
#include "libvrt/src/services_vi.h"
#include "libvrt/src/stored_roms.h"
#include "testing/hooks/test_host.h"

namespace vorn::testing::guest_program {

namespace {

// Guest memory the program uses (all inside the console's 8 MiB, clear of
// the boot copy at 0x80000400-0x80100400 and the overlay address).
constexpr uint32_t boot_stack_top = 0x80180000;
constexpr uint32_t idle_thread = 0x80200000;
constexpr uint32_t main_thread = 0x80200200;
constexpr uint32_t worker_thread = 0x80200400;
// Stack tops are exclusive and stacks grow down. They lie 0x4000 apart, so the main stack can use
// 0x80218000 - 0x80214000 = 16 KiB before it reaches the top of the idle stack.
constexpr uint32_t idle_stack_top = 0x80214000;
constexpr uint32_t main_stack_top = 0x80218000;
constexpr uint32_t worker_stack_top = 0x8021C000;
constexpr uint32_t queue_area = 0x80230000;  // 0x100 per queue: record, then messages
constexpr uint32_t vi_mode_record = 0x80240000;
constexpr uint32_t one_shot_timer = 0x80240100;
constexpr uint32_t periodic_timer = 0x80240120;
constexpr uint32_t flash_handle = 0x80240200;
constexpr uint32_t flash_request = 0x80240240;
constexpr uint32_t flash_read_buffer = 0x80240300;
constexpr uint32_t flash_write_buffer = 0x80240400;
constexpr uint32_t status_array = 0x80240500;
constexpr uint32_t present_byte = 0x80240520;
constexpr uint32_t pad_array = 0x80240540;
constexpr uint32_t rumble_state = 0x80240600;
constexpr uint32_t audio_buffer = 0x80240800;
constexpr uint32_t graphics_task = 0x80240900;
constexpr uint32_t microcode_address = 0x80240B00;
// Must hold the stack words that `call` writes. The longest call here has 8 arguments, the last at
// r29 + 16 + 4 * 3 = r29 + 28, so 32 of the 64 bytes are in use.
constexpr uint32_t frame_size = 0x40;

// The values are indices into the queue area, and `main_entry` creates the queues from `retrace_q`
// to `reply_q`; a new queue has to go between those two.
enum Queue : uint32_t { retrace_q, timer_q, pi_q, sp_q, si_q, worker_q, reply_q };
// For example, `pi_q` is 2, so its record is at 0x80230000 + 0x200 = 0x80230200.
constexpr uint32_t queue(Queue q) { return queue_area + 0x100 * q; }
constexpr int32_t queue_capacity = 8;

// Messages that share a queue need different values, since the value alone tells them apart: the
// two timers share `timer_q`, and the SP and DP events share `sp_q`.
constexpr uint32_t retrace_message = 0x1111;
constexpr uint32_t one_shot_message = 0x71;
constexpr uint32_t periodic_message = 0x72;
constexpr uint32_t sp_message = 0x5;
constexpr uint32_t dp_message = 0x9;
constexpr uint32_t si_message = 0x55;
constexpr uint32_t ping_message = 0x100;
constexpr uint32_t pong_message = 0x200;
constexpr uint32_t overlay_a_marker = 0xAAAA0001;
constexpr uint32_t overlay_b_marker = 0xBBBB0002;
constexpr uint32_t flash_command_offset = 0x10000;
constexpr uint32_t flash_window = 0xA8000000;

// 46,875 counts in a millisecond make a 46.875 MHz counter, the unit in which `run_timers` gives
// its times.
constexpr uint64_t counts_per_ms = 46875;

// Shared by the guest's threads and the test's; every field is read and written with `mutex` held.
struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    Results results;
    uint64_t frames_after_done = 0;
    std::chrono::steady_clock::time_point main_started;
};
// A function-local static, so the first caller on any thread constructs it and the others wait for
// that.
Record& record() {
    static Record instance;
    return instance;
}

// The `run_*` functions call this last, after their notes, so a test that has waited for such a
// name finds that step's results complete. "boot", "idle" and "main" are recorded on entry
// instead.
void step(const std::string& name) {
    std::lock_guard lock(record().mutex);
    record().results.steps.push_back(name);
    record().changed.notify_all();
}

// `change` runs with the mutex held, and the mutex is not recursive: it must not call `step` or
// `note`, nor a guest service that may block, or the test's side would be locked out too.
template <typename Change>
void note(Change change) {
    std::lock_guard lock(record().mutex);
    change(record().results);
}

// One guest call: arguments to r4-r7 and then the stack words at r29 + 16.
uint64_t call(uint8_t* rdram, vrt_context* ctx, vrt_func_t* service, std::initializer_list<uint32_t> args) {
    int n = 0;
    for (const uint32_t value : args) {
        // Registers are 64 bits wide and hold 32-bit values sign-extended: 0x80230000 is passed as
        // 0xFFFFFFFF80230000. The indexing relies on r4 to r7 being adjacent in the context.
        if (n < 4) {
            (&ctx->r4)[n] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
        } else {
            // The fifth argument (n = 4) lands at r29 + 16 and the sixth at r29 + 20, so the
            // calling function must have lowered r29 by a frame beforehand.
            vrt::write_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16 + 4 * static_cast<uint32_t>(n - 4), value);
        }
        ++n;
    }
    service(rdram, ctx);
    return ctx->r2;
}

// Blocks until the queue has a message (the final 1) and returns it.
uint32_t receive(uint8_t* rdram, vrt_context* ctx, Queue q) {
    // One word at 0x8022FFFC, just below the queues, serves every receiving thread. It is read out
    // before the next service call, because a later receive on any thread may overwrite it.
    constexpr uint32_t slot = queue_area - 4;
    call(rdram, ctx, &vrt::mesg_receive, {queue(q), slot, 1});
    return vrt::read_u32(rdram, slot);
}

// A thread begins with r29 at its stack top; without this the stack arguments of `call` would be
// written above the stack.
void enter_frame(vrt_context* ctx) { ctx->r29 -= frame_size; }

// ---- the code section ----

void worker_entry(uint8_t* rdram, vrt_context* ctx) {
    enter_frame(ctx);
    const uint32_t message = receive(rdram, ctx, worker_q);
    // Noted before the reply is sent, so `ping_pong` has the ping ahead of the pong: 0x100, then
    // 0x200.
    note([&](Results& r) { r.ping_pong.push_back(message); });
    call(rdram, ctx, &vrt::mesg_send, {queue(reply_q), pong_message, 1});
    // Blocks for good: nothing else is ever sent to it.
    receive(rdram, ctx, worker_q);
}

void run_workers(uint8_t* rdram, vrt_context* ctx) {
    // The start address must match the worker's offset in `code_functions`: 0x80000400 + 0x300 =
    // 0x80000700. Its priority 5 is below the main thread's 10, so it gets its turn when the main
    // thread blocks on `reply_q`.
    call(rdram, ctx, &vrt::thread_create, {worker_thread, 3, entry_address + 0x300, 0, worker_stack_top, 5});
    call(rdram, ctx, &vrt::thread_start, {worker_thread});
    call(rdram, ctx, &vrt::mesg_send, {queue(worker_q), ping_message, 1});
    const uint32_t reply = receive(rdram, ctx, reply_q);
    note([&](Results& r) { r.ping_pong.push_back(reply); });
    step("workers");
}

void run_vi(uint8_t* rdram, vrt_context* ctx) {
    // The service takes a guest address, so the host's mode structure is first copied into guest
    // memory word by word.
    const auto* mode = reinterpret_cast<const uint32_t*>(&guestos::default_vi_mode);
    for (uint32_t i = 0; i < sizeof(guestos::GuestViMode) / 4; ++i) {
        vrt::write_u32(rdram, vi_mode_record + 4 * i, mode[i]);
    }
    call(rdram, ctx, &vrt::vi_set_mode, {vi_mode_record});
    call(rdram, ctx, &vrt::vi_set_retrace_event, {queue(retrace_q), retrace_message, 1});
    call(rdram, ctx, &vrt::vi_swap_framebuffer, {framebuffer_address});
    // The retrace event stays bound to `retrace_q` after this loop; the final loop of `main_entry`
    // lives on its messages.
    for (int i = 0; i < retrace_messages; ++i) {
        const uint32_t message = receive(rdram, ctx, retrace_q);
        // Both are sampled directly after the receive and before `note`, so that waiting for the
        // record's mutex does not shift the recorded times.
        const int64_t clock = vorn_guest_clock();
        const int64_t ticks = guestos::vi_tick_count();
        // Any other message uses up a turn without an entry, which leaves the two vectors shorter
        // than `retrace_messages`.
        if (message == retrace_message) {
            note([&](Results& r) {
                r.retrace_clock.push_back(clock);
                r.retrace_ticks.push_back(ticks);
            });
        }
    }
    step("vi");
}

void run_timers(uint8_t* rdram, vrt_context* ctx) {
    const uint32_t one_ms = static_cast<uint32_t>(counts_per_ms);
    // The delay and the interval are 64-bit values passed as high and low words. The first must
    // start at an even register, so the 0 after the timer address only fills r5; the delay is in
    // r6 and r7, the interval on the stack. An interval of 0 makes the timer fire once.
    call(rdram, ctx, &vrt::timer_set, {one_shot_timer, 0, 0, one_ms, 0, 0, queue(timer_q), one_shot_message});
    call(rdram, ctx, &vrt::timer_set,
         {periodic_timer, 0, 0, 2 * one_ms, 0, 2 * one_ms, queue(timer_q), periodic_message});
    // The one-shot is due after 1 ms and the periodic timer after 2, 4 and 6 ms, so four receives
    // should give 0x71, 0x72, 0x72, 0x72.
    for (int i = 0; i < 4; ++i) {
        const uint32_t message = receive(rdram, ctx, timer_q);
        note([&](Results& r) { r.timer_messages.push_back(message); });
    }
    // Ends the periodic messages, which nothing receives after this step.
    call(rdram, ctx, &vrt::timer_stop, {periodic_timer});
    step("timers");
}

void load_and_call_overlay(uint8_t* rdram, vrt_context* ctx, uint32_t rom) {
    // Direction 0, device address, then on the stack: RAM address, size, reply queue.
    call(rdram, ctx, &vrt::pi_start_dma, {0, 0, 0, rom, overlay_address, 0x100, queue(pi_q)});
    // Until the completion message arrives, the address may still hold the previous overlay or a
    // partial copy.
    receive(rdram, ctx, pi_q);
    // Shows which ROM range was copied: `rom_word` gives 0x36200000 for 0x200000 and 0xADBB1000
    // for 0x201000.
    note([&](Results& r) { r.overlay_words.push_back(vrt::read_u32(rdram, overlay_address)); });
    // Looked up after each load and not kept, because both overlays occupy the same address and
    // the function there changes with the DMA.
    get_function(static_cast<int32_t>(overlay_address))(rdram, ctx);
}

void run_overlays(uint8_t* rdram, vrt_context* ctx) {
    load_and_call_overlay(rdram, ctx, overlay_a_rom);
    load_and_call_overlay(rdram, ctx, overlay_b_rom);
    step("overlays");
}

void flash_command(uint8_t* rdram, vrt_context* ctx, uint32_t command) {
    call(rdram, ctx, &vrt::pi_handle_write_word, {flash_handle, flash_command_offset, command});
}

// One DMA through the FlashRAM handle; waits for its completion message.
void flash_dma(uint8_t* rdram, vrt_context* ctx, uint32_t direction, uint32_t buffer) {
    // The request holds the reply queue at +4, the RAM address at +8, the device address at +12
    // and the size at +16. Direction 0 reads into the buffer and 1 writes from it.
    vrt::write_u32(rdram, flash_request + 4, queue(pi_q));
    vrt::write_u32(rdram, flash_request + 8, buffer);
    // The byte offset of the page: 5 * 128 = 640.
    vrt::write_u32(rdram, flash_request + 12, flash_page * 128);
    vrt::write_u32(rdram, flash_request + 16, 128);
    call(rdram, ctx, &vrt::pi_handle_dma, {flash_handle, flash_request, direction});
    receive(rdram, ctx, pi_q);
}

std::vector<uint8_t> read_bytes(const uint8_t* rdram, uint32_t address, size_t size) {
    std::vector<uint8_t> bytes(size);
    vrt::read_guest_bytes(rdram, address, bytes.data(), size);
    return bytes;
}

void run_flashram(uint8_t* rdram, vrt_context* ctx) {
    // The base address field of the handle; it has to be in place before the first command or DMA,
    // as all of them go through this handle.
    vrt::write_u32(rdram, flash_handle + 12, flash_window);
    flash_command(rdram, ctx, 0xF0000000);  // read array
    flash_dma(rdram, ctx, 0, flash_read_buffer);
    // Copied out now because the second read reuses the same guest buffer.
    const std::vector<uint8_t> before = read_bytes(rdram, flash_read_buffer, 128);
    flash_command(rdram, ctx, 0x4B000000);  // erase sector 0
    flash_command(rdram, ctx, 0x78000000);
    for (uint32_t i = 0; i < 128; ++i) {
        vrt::write_u8(rdram, flash_write_buffer + i, flash_pattern_byte(i));
    }
    flash_command(rdram, ctx, 0xB4000000);  // page load
    flash_dma(rdram, ctx, 1, flash_write_buffer);
    // The low bits carry the page number: 0xA5000000 | 5 = 0xA5000005. This programs the 128 bytes
    // that the preceding DMA loaded, so it has to follow that DMA.
    flash_command(rdram, ctx, 0xA5000000 | flash_page);
    // Selects the array again, so that the next DMA reads what was programmed.
    flash_command(rdram, ctx, 0xF0000000);
    flash_dma(rdram, ctx, 0, flash_read_buffer);
    const std::vector<uint8_t> after = read_bytes(rdram, flash_read_buffer, 128);
    note([&](Results& r) {
        r.flash_before = before;
        r.flash_after = after;
    });
    step("flashram");
}

void run_controller(uint8_t* rdram, vrt_context* ctx) {
    call(rdram, ctx, &vrt::cont_init, {queue(si_q), present_byte, status_array});
    call(rdram, ctx, &vrt::cont_request_pads, {queue(si_q)});
    // Waits for the SI event that `main_entry` bound to `si_q`; the pads are fetched once the
    // request has completed.
    receive(rdram, ctx, si_q);
    call(rdram, ctx, &vrt::cont_read_pads, {pad_array});
    const auto motor_init = static_cast<int32_t>(call(rdram, ctx, &vrt::motor_init, {queue(si_q), rumble_state, 0}));
    const auto motor_start = static_cast<int32_t>(call(rdram, ctx, &vrt::motor_start, {rumble_state}));
    call(rdram, ctx, &vrt::motor_stop, {rumble_state});
    note([&](Results& r) {
        r.present_controllers = vrt::read_u8(rdram, present_byte);
        // A pad record has the buttons in bytes 0 and 1, the stick in bytes 2 and 3 and the error
        // in byte 4. The stick bytes are signed: 0xB0 becomes -80.
        r.pad_buttons = vrt::read_u16(rdram, pad_array);
        r.stick_x = static_cast<int8_t>(vrt::read_u8(rdram, pad_array + 2));
        r.stick_y = static_cast<int8_t>(vrt::read_u8(rdram, pad_array + 3));
        r.pad_error = vrt::read_u8(rdram, pad_array + 4);
        r.motor_init_result = motor_init;
        r.motor_start_result = motor_start;
    });
    step("controller");
}

void run_audio(uint8_t* rdram, vrt_context* ctx) {
    const auto rate = static_cast<uint32_t>(call(rdram, ctx, &vrt::ai_set_sample_rate, {sample_rate}));
    const std::vector<int16_t> samples = audio_samples();
    for (size_t i = 0; i < samples.size(); ++i) {
        // The cast keeps the bit pattern, so -2 is stored as 0xFFFE.
        vrt::write_u16(rdram, audio_buffer + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(samples[i]));
    }
    // The length is in bytes: 8 samples of 2 bytes make 16. Status and remaining length are asked
    // for right afterwards, while the buffer has just been queued.
    call(rdram, ctx, &vrt::ai_queue_buffer, {audio_buffer, 2 * static_cast<uint32_t>(samples.size())});
    const auto status = static_cast<uint32_t>(call(rdram, ctx, &vrt::ai_get_status, {}));
    const auto length = static_cast<uint32_t>(call(rdram, ctx, &vrt::ai_get_length, {}));
    note([&](Results& r) {
        r.sample_rate_result = rate;
        r.ai_status = status;
        r.ai_length = length;
    });
    step("audio");
}

void run_graphics(uint8_t* rdram, vrt_context* ctx) {
    // Clears all 64 bytes of the task, so the fields not set below are zero whatever the memory
    // held.
    for (uint32_t word = 0; word < 16; ++word) {
        vrt::write_u32(rdram, graphics_task + 4 * word, 0);
    }
    vrt::write_u32(rdram, graphics_task + 0, 1);  // graphics
    vrt::write_u32(rdram, graphics_task + 16, microcode_address);
    vrt::write_u32(rdram, graphics_task + 20, 0x1000);
    // The display list address and its size in bytes. The list itself must also be written before
    // the task starts.
    vrt::write_u32(rdram, graphics_task + 48, display_list_address);
    vrt::write_u32(rdram, graphics_task + 52, 16);
    vrt::write_u32(rdram, display_list_address, 0xDF000000);  // end of display list
    call(rdram, ctx, &vrt::sp_task_start, {graphics_task});
    // The task raises an SP and a DP event, both delivered to `sp_q`; they are recorded in order
    // of arrival.
    for (int i = 0; i < 2; ++i) {
        const uint32_t message = receive(rdram, ctx, sp_q);
        note([&](Results& r) { r.task_messages.push_back(message); });
    }
    step("graphics");
}

void main_entry(uint8_t* rdram, vrt_context* ctx) {
    {
        // Taken before any service call, so the time does not include the main thread's own setup.
        std::lock_guard lock(record().mutex);
        record().main_started = std::chrono::steady_clock::now();
    }
    enter_frame(ctx);
    step("main");
    for (uint32_t q = retrace_q; q <= reply_q; ++q) {
        // The message array starts 0x20 bytes into the queue's block; 8 messages of 4 bytes end at
        // 0x40, well within its 0x100.
        call(rdram, ctx, &vrt::mesgqueue_create, {queue(Queue(q)), queue(Queue(q)) + 0x20, queue_capacity});
    }
    call(rdram, ctx, &vrt::event_set_message, {4, queue(sp_q), sp_message});
    call(rdram, ctx, &vrt::event_set_message, {9, queue(sp_q), dp_message});
    call(rdram, ctx, &vrt::event_set_message, {5, queue(si_q), si_message});
    // Thread 0 means the calling thread, so this should give the 10 that `idle_entry` passed.
    const auto priority = static_cast<int32_t>(call(rdram, ctx, &vrt::thread_get_priority, {0}));
    note([&](Results& r) {
        r.main_priority = priority;
        for (const uint32_t address : {0x80000300u, 0x80000308u, 0x8000030Cu, 0x80000318u, entry_address}) {
            r.boot_words.push_back(vrt::read_u32(rdram, address));
        }
    });

    run_workers(rdram, ctx);
    run_vi(rdram, ctx);
    run_timers(rdram, ctx);
    run_overlays(rdram, ctx);
    run_flashram(rdram, ctx);
    run_controller(rdram, ctx);
    run_audio(rdram, ctx);
    run_graphics(rdram, ctx);
    step("done");
    for (;;) {
        // Retrace messages left in the queue by the earlier steps are counted too. The lock is
        // taken after the receive returns, so the thread does not hold it while blocked.
        receive(rdram, ctx, retrace_q);
        std::lock_guard lock(record().mutex);
        ++record().frames_after_done;
    }
}

void idle_entry(uint8_t* rdram, vrt_context* ctx) {
    enter_frame(ctx);
    // Recorded before the main thread is started, which keeps "idle" ahead of "main" in the list.
    step("idle");
    call(rdram, ctx, &vrt::thread_create, {main_thread, 2, entry_address + 0x200, 0, main_stack_top, 10});
    call(rdram, ctx, &vrt::thread_start, {main_thread});
    guestos::run_idle_loop(rdram);
}

void boot_entry(uint8_t* rdram, vrt_context* ctx) {
    // The boot code sets its own stack pointer, with the frame already taken off:
    // 0xFFFFFFFF80180000 - 0x40.
    ctx->r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(boot_stack_top))) - frame_size;
    step("boot");
    call(rdram, ctx, &vrt::thread_create, {idle_thread, 1, entry_address + 0x100, 0, idle_stack_top, 0});
    // Starting the first thread abandons the boot code.
    call(rdram, ctx, &vrt::thread_start, {idle_thread});
}

void game_init(uint8_t*, vrt_context*) { step("game_init"); }

// ---- the overlays ----

void overlay_a(uint8_t*, vrt_context*) {
    // The marker tells which overlay's function the lookup returned, independently of the bytes
    // that the DMA copied.
    note([](Results& r) { r.overlay_markers.push_back(overlay_a_marker); });
}
void overlay_b(uint8_t*, vrt_context*) {
    note([](Results& r) { r.overlay_markers.push_back(overlay_b_marker); });
}

// Each entry has a function, its offset in the section and its size. Offsets are added to
// `entry_address`, so they must agree with the start addresses given to `thread_create`.
FuncEntry code_functions[] = {
    {&boot_entry, 0x000, 0x100},
    {&idle_entry, 0x100, 0x100},
    {&main_entry, 0x200, 0x100},
    {&worker_entry, 0x300, 0x100},
};
FuncEntry overlay_a_functions[] = {{&overlay_a, 0, 0x100}};
FuncEntry overlay_b_functions[] = {{&overlay_b, 0, 0x100}};

// Writable: the runtime sorts the table in place.
SectionTableEntry sections[] = {
    {0x1000, entry_address, 0x400, code_functions, 4, nullptr, 0, 0},
    {overlay_a_rom, overlay_address, 0x100, overlay_a_functions, 1, nullptr, 0, 1},
    {overlay_b_rom, overlay_address, 0x100, overlay_b_functions, 1, nullptr, 0, 2},
};

// Stores each word with its high byte first, so the image begins 80 37 12 40 whatever the host's
// byte order.
std::vector<uint8_t> make_rom() {
    std::vector<uint8_t> rom(rom_size);
    for (uint32_t offset = 0; offset < rom_size; offset += 4) {
        const uint32_t word = rom_word(offset);
        rom[offset] = static_cast<uint8_t>(word >> 24);
        rom[offset + 1] = static_cast<uint8_t>(word >> 16);
        rom[offset + 2] = static_cast<uint8_t>(word >> 8);
        rom[offset + 3] = static_cast<uint8_t>(word);
    }
    return rom;
}

}  // namespace

// The product would be 0 at offset 0, which gets a fixed word instead. The multiplier is odd, so
// different non-zero offsets give different words; offset 4 gives 0x78DDE6C4.
uint32_t rom_word(uint32_t offset) {
    if (offset == 0) {
        return 0x80371240;
    }
    return offset * 0x9E3779B1u;
}

// A page of 128 bytes runs from 0x30 to 0xAF, so it has no 0xFF as erased flash would, and a page
// left unprogrammed shows.
uint8_t flash_pattern_byte(uint32_t i) { return static_cast<uint8_t>(0x30 + i); }

// Covers both signs and both limits of a 16-bit sample.
std::vector<int16_t> audio_samples() { return {1, -2, 300, -400, 5000, -6000, 32767, -32768}; }

void install(const std::filesystem::path& storage, const std::string& mod_game_id) {
    vrt::set_storage_folder(storage);
    vrt::register_section_table({sections, 3, 3}, {});
    std::vector<uint8_t> rom = make_rom();
    vrt::GameEntry game;
    // Computed from the same bytes that are handed over below, and before they are moved away.
    game.rom_hash = vrt::rom_hash(rom);
    game.internal_name = "GUEST PROGRAM";
    game.display_name = "Guest Program";
    game.game_id = game_id;
    game.mod_game_id = mod_game_id;
    game.save_type = vrt::SaveType::flashram;
    game.entrypoint = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(entry_address)));
    game.entry_func = &boot_entry;
    game.game_init = &game_init;
    vrt::register_game(game);
    vrt::set_rom_contents(std::move(rom));
    vorn::testing::host::set_rom_supplied(true);

    using vorn::desktop::FlashRam;
    // Loads the unit from the storage folder before the port connects the runtime to it.
    FlashRam::instance().load(storage / "vorn.fla", {});
    vrt::set_flashram_port({&FlashRam::pio_read, &FlashRam::pio_write, &FlashRam::dma});
}

// Returns a copy made under the lock, so the caller can examine it while the guest keeps running.
Results results() {
    std::lock_guard lock(record().mutex);
    return record().results;
}

// The list is checked before waiting, so a step recorded earlier counts at once. Returns false
// when the timeout passes without it.
bool wait_for_step(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(record().mutex);
    return record().changed.wait_for(lock, timeout, [&] {
        const auto& steps = record().results.steps;
        return std::find(steps.begin(), steps.end(), name) != steps.end();
    });
}

uint64_t frames_after_done() {
    std::lock_guard lock(record().mutex);
    return record().frames_after_done;
}

std::chrono::steady_clock::time_point main_started_at() {
    std::lock_guard lock(record().mutex);
    return record().main_started;
}

}  // namespace vorn::testing::guest_program
