/*
 * Splits guest RSP tasks between two host threads and manages their start and end. submit_rsp_task
 * sends a copy of a graphics task to the graphics thread and a pointer to any other task to the SP
 * task thread; once the work is done, both post completion events for the guest. The graphics
 * thread owns the renderer and publishes its results through atomics, which the getters read from
 * other threads. init_events has to return before tasks can count on a renderer, and
 * join_event_threads undoes it in a fixed order.
 */
#include "guestos/task_threads.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>

#include "blockingconcurrentqueue.h"
#include "guestcore/guest_memory.h"
#include "guestcore/host_hooks.h"
#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"
#include "guestos/events.h"
#include "guestos/rsp.h"
#include "guestos/threads.h"
#include "guestos/vi.h"

namespace guestos {

namespace {

// The graphics thread's actions. Besides one signal per action, the
// semaphore is signalled once when the event threads end, so the thread can
// wait without a short timeout (waking every millisecond to look at the exit
// flag would cost a few percent of a core while the game idles). It does not
// spin before blocking either: actions come a few times per frame, so a spin
// almost never finds one and only burns the wait's time.
class GraphicsActionQueue {
public:
    void push(const GraphicsAction& action) {
        actions_.enqueue(action);
        // Signalled after the enqueue, so a thread woken by this signal finds the action already
        // in the queue.
        ready_.signal();
    }
    void wake() { ready_.signal(); }
    // False when the wake-up was not for an action.
    bool take(GraphicsAction& action) {
        // Signals are not tied to particular actions: with two actions and one wake() there are
        // three signals, and the first two takes return the actions. A signal left over at the end
        // merely makes one later take() return false.
        ready_.wait();
        return actions_.try_dequeue(action);
    }
    bool empty() const { return actions_.size_approx() == 0; }

private:
    moodycamel::ConcurrentQueue<GraphicsAction> actions_;
    moodycamel::LightweightSemaphore ready_{0, 0};
};

GraphicsActionQueue graphics_actions;
moodycamel::BlockingConcurrentQueue<const OSTask*> sp_tasks;

std::thread graphics_thread_handle;
std::thread sp_task_thread_handle;
std::thread vi_thread_handle;
// Cleared by init_events and set by join_event_threads; the graphics thread still handles the
// actions queued before it leaves.
std::atomic<bool> events_exiting{false};

std::atomic<int> display_refresh_rate{60};
std::atomic<float> resolution_scale{1.0f};
std::atomic<uint32_t> chosen_api{0};
std::atomic<uint32_t> setup_status{0};

// Published for the renderer's refresh_screen; graphics thread only.
ViRegisters published_registers{};

void fail_task(const char* text) {
    report_runtime_error(text);
    vrt::quit();
}

std::string task_failure_text(uint32_t type) { return "Failed to execute task type: " + std::to_string(type); }

// A task that cannot be run is reported and ends the runtime; its completion
// is not posted.
void task_thread_func(uint8_t* rdram, std::binary_semaphore* ready) {
    set_native_thread_name("SP Task Thread");
    set_native_thread_priority(1);
    // The semaphore lives on the stack of init_events, which may return after this release, so the
    // pointer must not be used again.
    ready->release();
    while (true) {
        const OSTask* task = nullptr;
        sp_tasks.wait_dequeue(task);
        if (task == nullptr) {
            return;
        }
        bool ran = false;
        try {
            ran = rsp_run_task(rdram, task);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        } catch (...) {
            // Counted as a failed task like any other.
        }
        if (!ran) {
            // The type is read from guest memory again, since the queue holds a pointer to the
            // guest's record and not a copy.
            fail_task(task_failure_text(task->type).c_str());
            // The thread stays alive after a failure and takes further tasks until the null
            // pointer arrives.
            continue;
        }
        post_sp_event();
    }
}

class GraphicsThread {
public:
    GraphicsThread(renderer::RendererContext& context, const renderer::GraphicsConfig& config)
        : context_(context), old_config_(config) {}

    void handle(const GraphicsAction& action) {
        // The overload is chosen by the type held in the variant, so a new action type needs its
        // own process() to compile.
        std::visit([this](const auto& item) { process(item); }, action);
    }

private:
    // The order of these calls is what the guest observes: submitted, then SP and DP completion
    // once the renderer has returned, then parsed and completed.
    void process(const SpTaskAction& action) {
        const uint32_t display_list = action.task.data_ptr;
        fire_displaylist_events(display_list, OS_EX_DISPLAYLIST_EVENT_SUBMITTED);
        context_.process_graphics_task(action.task);
        post_sp_event();
        post_dp_event();
        fire_displaylist_events(display_list, OS_EX_DISPLAYLIST_EVENT_PARSED);
        fire_displaylist_events(display_list, OS_EX_DISPLAYLIST_EVENT_COMPLETED);
    }
    void process(const ScreenUpdateAction& action) {
        // Copied before refresh_screen, because the renderer reads the registers through the
        // pointer from get_vi_registers.
        published_registers = action.registers;
        context_.refresh_screen();
        display_refresh_rate.store(context_.display_refresh_rate());
        resolution_scale.store(context_.resolution_scale());
    }
    void process(const UpdateConfigAction&) {
        renderer::GraphicsConfig new_config = renderer::copy_graphics_config();
        if (context_.apply_config(old_config_, new_config)) {
            // Replaced when the renderer accepts the change, so after a refusal the next update is
            // still compared with the last accepted configuration.
            old_config_ = new_config;
        }
    }
    void process(const DummyWorkloadAction& action) { context_.process_placeholder_frame(action.framebuffer); }

    renderer::RendererContext& context_;
    renderer::GraphicsConfig old_config_;
};

void graphics_thread(uint8_t* rdram, std::binary_semaphore* ready, renderer::WindowHandle window) {
    set_native_thread_name("Gfx Thread");
    set_native_thread_priority(1);
    const renderer::GraphicsConfig old_config = renderer::copy_graphics_config();
    std::unique_ptr<renderer::RendererContext> context;
    run_guarded([&] { context = renderer::create_render_context(rdram, window, old_config.renderer_flag); });
    if (context) {
        // Stored before the readiness check, because init_events needs the API to choose the error
        // text when set-up fails.
        chosen_api.store(static_cast<uint32_t>(context->chosen_api()));
    }
    if (!context || !context->is_ready()) {
        // A renderer that did not come into being counts as a failed set-up
        // without a known reason.
        setup_status.store(context ? static_cast<uint32_t>(context->setup_status()) : UINT32_MAX);
        ready->release();
        return;
    }
    run_guarded([&] {
        if (const auto on_ready = event_callbacks().on_renderer_ready) {
            on_ready();
        }
        rsp_init();
    });
    // Clears the code an earlier failed start may have left; it must precede the release, after
    // which init_events reads it.
    setup_status.store(0);
    ready->release();

    GraphicsThread worker(*context, old_config);
    while (!(events_exiting.load() && graphics_actions.empty())) {
        GraphicsAction action;
        if (graphics_actions.take(action)) {
            run_guarded([&] { worker.handle(action); });
        }
    }
    // Holds back the shutdown, and with it join_event_threads, until the renderer is released
    // elsewhere.
    vrt::renderer_release.acquire();
    run_guarded([&] { context->shut_down(); });
}

}  // namespace

const ViRegisters* get_vi_registers() { return &published_registers; }

void push_graphics_action(const GraphicsAction& action) { graphics_actions.push(action); }

void submit_rsp_task(uint8_t* rdram, uint32_t task) {
    const auto* record = reinterpret_cast<const OSTask*>(vrt::guest_pointer(rdram, task));
    if (record->type == graphics_task_type) {
        vorn_capture_submit(rdram, reinterpret_cast<const uint8_t*>(record));
        // The copy lets the guest reuse its record at once. A task for the other thread is read
        // later, so its record must stay intact until it has run.
        push_graphics_action(SpTaskAction{*record});
    } else {
        sp_tasks.enqueue(record);
    }
}

void init_events(uint8_t* rdram, renderer::WindowHandle window) {
    std::binary_semaphore graphics_ready{0};
    std::binary_semaphore sp_ready{0};
    events_exiting.store(false);
    graphics_thread_handle = std::thread(graphics_thread, rdram, &graphics_ready, window);
    sp_task_thread_handle = std::thread(task_thread_func, rdram, &sp_ready);
    graphics_ready.acquire();
    sp_ready.acquire();

    const auto status = static_cast<renderer::SetupStatus>(setup_status.load());
    if (status != renderer::SetupStatus::Success) {
        const auto api = static_cast<renderer::GraphicsApi>(chosen_api.load());
        // Some status codes have no text; then nothing is reported, but the exception is still
        // thrown.
        if (const auto text = renderer::startup_error_text(status, api)) {
            report_startup_error(*text);
        }
        // Nothing started here keeps running.
        graphics_thread_handle.join();
        sp_tasks.enqueue(nullptr);
        sp_task_thread_handle.join();
        throw std::runtime_error("Failed to initialize the renderer");
    }
    vi_thread_handle = std::thread(vi_thread);
}

void join_event_threads() {
    if (vi_thread_handle.joinable()) {
        vi_thread_handle.join();
    }
    // Set before the wake-up: in the reverse order the graphics thread could use up the signal,
    // still see false and block for good.
    events_exiting.store(true);
    graphics_actions.wake();
    if (graphics_thread_handle.joinable()) {
        graphics_thread_handle.join();
    }
    if (sp_task_thread_handle.joinable()) {
        // Queued just for a running thread, as a leftover null would end the next SP task thread
        // at once.
        sp_tasks.enqueue(nullptr);
        sp_task_thread_handle.join();
    }
}

int get_display_refresh_rate() { return display_refresh_rate.load(); }
float get_resolution_scale() { return resolution_scale.load(); }
renderer::GraphicsApi get_chosen_graphics_api() { return static_cast<renderer::GraphicsApi>(chosen_api.load()); }
renderer::SetupStatus get_renderer_setup_status() {
    return static_cast<renderer::SetupStatus>(setup_status.load());
}

uint32_t get_target_frame_rate(uint32_t game_rate) {
    const renderer::GraphicsConfig config = renderer::copy_graphics_config();
    // Mode 1 follows the display, which counts as 60 until the first screen update; mode 2 uses
    // the configured rate, and other modes keep the game's own.
    switch (config.rate_mode()) {
        case 1:
            return static_cast<uint32_t>(get_display_refresh_rate());
        case 2:
            return config.manual_rate();
        default:
            return game_rate;
    }
}

// The action carries no settings: the graphics thread copies the configuration when it gets there,
// so it applies the newest one.
void queue_config_update() { push_graphics_action(UpdateConfigAction{}); }

}  // namespace guestos
