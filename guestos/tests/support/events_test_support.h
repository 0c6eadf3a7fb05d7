// Helpers for tests of the event threads, VI pacing and timers: a sink that
// collects external messages into guest queues, a renderer that records its
// calls, and waiting with a deadline instead of fixed sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "guestos/renderer.h"

namespace vorn::testing {

// Guest message queues (capacity 256 each) that external messages are
// delivered into by the test thread.
class MessageSink {
public:
    explicit MessageSink(uint8_t* rdram) : rdram_(rdram) {}
    // A fresh queue's guest address.
    uint32_t make_queue();
    // Delivers pending external messages, then takes every message of the queue.
    std::vector<uint32_t> take(uint32_t queue);

private:
    uint8_t* rdram_;
    uint32_t next_area_ = 0x80600000;
};

// Polls the condition every millisecond until it holds or the limit passes;
// by default a limit that only a stuck runtime reaches, however busy the machine.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// A renderer that records its calls as text ("task 0x...", "placeholder 0x...",
// "refresh", "config", "shut_down") in one log shared with the messages the
// test notes itself.
class CallLog {
public:
    void add(std::string entry);
    std::vector<std::string> entries();
    size_t count(const std::string& entry);
    // The entries that start with the prefix, in order.
    std::vector<std::string> with_prefix(const std::string& prefix);

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};
CallLog& renderer_log();

struct FakeRendererSettings {
    bool ready = true;
    uint32_t setup_status = 0;
    uint32_t chosen_api = 0;
    bool accept_config = true;
};
// Used by the factory below for the next renderer it creates.
void set_fake_renderer(const FakeRendererSettings& settings);
guestos::renderer::RendererCallbacks fake_renderer_callbacks();

// Names of the process's threads as the platform reports them.
std::vector<std::string> thread_names();
bool thread_running(const std::string& name);
// True once no thread of that name is left. A joined thread can still be
// listed for a moment while the kernel finishes its exit, so this waits for
// it to go.
bool thread_gone(const std::string& name);

// Records what reaches the host's error callback.
void record_runtime_errors();
std::vector<std::string> recorded_runtime_errors();

// Ends a runtime started by the test the way the runtime start does: quit,
// guest threads gone, release the renderer, join the event threads, stop timers.
void end_runtime();

}  // namespace vorn::testing
