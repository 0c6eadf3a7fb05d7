/*
 * Runs host lambdas as guest threads. function() stores a body in a process-wide table and maps a
 * guest address to the trampoline for that slot; create_thread() hands such an address to a thread
 * whose record and stack come from allocate(). boot() starts the first thread from the test
 * thread, and the bodies then report through log(), which events() and wait_for() read under the
 * same mutex. finish() shuts the runtime down while the scenario that the bodies may have captured
 * still exists.
 */
#include "testing/kit/guest_thread_kit.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "guestos/external_messages.h"
#include "guestos/message_queues.h"
#include "guestos/threads.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/sections.h"

namespace vorn::testing {

namespace {

constexpr uint32_t function_base = 0x80010000;
constexpr size_t max_functions = 64;
constexpr uint32_t stack_size = 0x4000;

std::array<GuestBody, max_functions> bodies;
size_t body_count = 0;

// The function map takes plain function pointers, which cannot carry a lambda's captures, so each
// table slot has its own instantiation with the index built in.
template <size_t Index>
void trampoline(uint8_t* rdram, vrt_context* ctx) {
    bodies[Index](rdram, ctx);
}

template <size_t... Indices>
constexpr std::array<vrt_func_t*, max_functions> make_trampolines(std::index_sequence<Indices...>) {
    return {&trampoline<Indices>...};
}
constexpr auto trampolines = make_trampolines(std::make_index_sequence<max_functions>());

}  // namespace

GuestThreadScenario::GuestThreadScenario() {
    vrt::GameEntry game;
    game.display_name = "Test Game";
    game.game_id = "test-game";
    vrt::register_game(game);
    vrt::start_game("test-game", "");
    guestos::mark_init_thread();
    guestos::start_thread_cleaner();
}

GuestThreadScenario::~GuestThreadScenario() { finish(); }

uint32_t GuestThreadScenario::allocate(uint32_t size) {
    const uint32_t address = next_free_;
    // Rounds the size up to a multiple of 8, which keeps the next address aligned: a size of 13
    // moves it by 16.
    next_free_ += (size + 7) & ~7u;
    return address;
}

uint32_t GuestThreadScenario::function(GuestBody body) {
    if (body_count == max_functions) {
        throw std::length_error("too many guest functions in one test");
    }
    // Functions sit four bytes apart, so the fourth body gets 0x8001000C. The count never goes
    // down, and a 65th body in the process throws.
    const uint32_t address = function_base + 4 * static_cast<uint32_t>(body_count);
    bodies[body_count] = std::move(body);
    vrt::set_function_at(static_cast<int32_t>(address), trampolines[body_count]);
    ++body_count;
    return address;
}

uint32_t GuestThreadScenario::create_thread(int32_t id, int32_t priority, GuestBody body, uint32_t arg) {
    const uint32_t thread = allocate(0x1B0);
    const uint32_t stack = allocate(stack_size);
    // The guest stack grows downwards, so the thread receives the address just past the end of its
    // block.
    guestos::create_thread(rdram(), thread, id, function(std::move(body)), arg, stack + stack_size, priority);
    return thread;
}

uint32_t GuestThreadScenario::create_idle_thread() {
    return create_thread(-1, 0, [this](uint8_t* memory, vrt_context*) {
        log("idle");
        guestos::run_idle_loop(memory);
    });
}

uint32_t GuestThreadScenario::create_queue(int32_t capacity) {
    const uint32_t queue = allocate(sizeof(guestos::GuestMessageQueue));
    guestos::create_message_queue(rdram(), queue, allocate(4 * static_cast<uint32_t>(capacity)), capacity);
    return queue;
}

void GuestThreadScenario::boot(uint32_t first, uint32_t idle) {
    // The idle thread must be made ready first, because start_thread() is expected to leave by an
    // exception and nothing placed after it would run.
    if (idle != 0) {
        guestos::schedule_thread(rdram(), idle);
    }
    try {
        guestos::start_thread(rdram(), first);
    } catch (const guestos::thread_terminated&) {
        return;
    }
    throw std::logic_error("starting a thread from the boot code did not abandon the boot code");
}

void GuestThreadScenario::log(const std::string& event) {
    std::lock_guard lock(log_mutex_);
    log_.push_back(event);
}

std::vector<std::string> GuestThreadScenario::events() {
    std::lock_guard lock(log_mutex_);
    return log_;
}

bool GuestThreadScenario::wait_for(const std::string& event, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(log_mutex_);
            if (std::find(log_.begin(), log_.end(), event) != log_.end()) {
                return true;
            }
        }
        // Sleeps after the inner block has released the mutex, so that a thread waiting in log()
        // can add the event.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void GuestThreadScenario::finish() {
    if (finished_) {
        return;
    }
    // Set before the shutdown, so that the destructor does nothing more after an explicit
    // finish().
    finished_ = true;
    vrt::quit();
    guestos::join_thread_cleaner();
}

size_t GuestThreadScenario::host_thread_count() {
    // A thread sanitizer starts a background thread of its own at the first
    // thread creation; one throwaway thread up front keeps it out of the
    // difference between two counts.
    static const bool warmed_up = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed_up;
    // The mod context's config-save thread lives as long as the process once
    // the runtime reaches the context; it is not counted.
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != vrt::mods::config_save_thread_name) {
            ++count;
        }
    }
    return count;
}

}  // namespace vorn::testing
