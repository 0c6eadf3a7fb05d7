// A hand-written stand-in for a recompiled game: a handful of vrt_func_t
// functions in a code section and two overlays, calling the runtime's guest
// services with the guest calling convention as generated code does. Booted
// by vrt::start, it starts an idle thread and a main thread; the main thread
// runs the steps below in order, records what it saw, and then counts
// retrace messages for ever (so a test can pause and quit it while its
// threads are blocked).
//
// Steps: "game_init", "boot", "idle", "main", "workers" (ping-pong with a
// lower-priority worker that then blocks for good), "vi" (retrace pacing and
// a framebuffer swap), "timers", "overlays" (two overlays DMA'd to one
// address, each called through get_function), "flashram" (read a page,
// erase, program and read it back), "controller", "audio", "graphics"
// (a graphics task and its SP and DP messages), "done".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::testing::guest_program {

inline constexpr const char* game_id = "guest-program";
inline constexpr uint32_t entry_address = 0x80000400;
inline constexpr uint32_t overlay_address = 0x80300000;
inline constexpr uint32_t overlay_a_rom = 0x200000;
inline constexpr uint32_t overlay_b_rom = 0x201000;
inline constexpr uint32_t rom_size = 0x400000;
inline constexpr uint32_t framebuffer_address = 0x80400000;
inline constexpr uint32_t display_list_address = 0x80240A00;
inline constexpr int retrace_messages = 3;
inline constexpr uint32_t flash_page = 5;
inline constexpr uint32_t sample_rate = 32000;

// The big-endian ROM word at an offset: a pattern any copy can be checked against.
uint32_t rom_word(uint32_t offset);
// Byte i of the page the program programs into the FlashRAM.
uint8_t flash_pattern_byte(uint32_t i);
// The samples of the audio buffer the program queues.
std::vector<int16_t> audio_samples();

struct Results {
    std::vector<std::string> steps;
    // Words the boot left for the game: 0x80000300, 0x80000308, 0x8000030C,
    // 0x80000318, and the first word of the boot code copied from ROM 0x1000.
    std::vector<uint32_t> boot_words;
    int32_t main_priority = 0;
    std::vector<uint32_t> ping_pong;  // message the worker got, then the reply main got
    std::vector<int64_t> retrace_clock;  // vorn_guest_clock at each retrace message
    std::vector<int64_t> retrace_ticks;  // the VI thread's tick count at each
    std::vector<uint32_t> timer_messages;
    std::vector<uint32_t> overlay_markers;   // written by the overlay functions
    std::vector<uint32_t> overlay_words;     // first word at the overlay address after each DMA
    std::vector<uint8_t> flash_before;       // the page as read before programming
    std::vector<uint8_t> flash_after;        // and after
    uint8_t present_controllers = 0;
    uint16_t pad_buttons = 0;
    int8_t stick_x = 0;
    int8_t stick_y = 0;
    uint8_t pad_error = 0xFF;
    int32_t motor_init_result = -1;
    int32_t motor_start_result = -1;
    uint32_t sample_rate_result = 0;
    uint32_t ai_status = 0;
    uint32_t ai_length = 0;
    std::vector<uint32_t> task_messages;
};

// Registers the game and its code sections, hands the runtime the ROM and
// points the storage folder (and the FlashRAM unit, at "vorn.fla") at the
// folder. Once per process, before vrt::start.
// A mod game id makes the runtime load the enabled mods of that game.
void install(const std::filesystem::path& storage, const std::string& mod_game_id = "");

Results results();
bool wait_for_step(const std::string& step, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Retrace messages the main thread received after "done".
uint64_t frames_after_done();
// When the main thread ran its first instruction (zero before).
std::chrono::steady_clock::time_point main_started_at();

}  // namespace vorn::testing::guest_program
