/*
 * Holds the singleton's lifetime and its two message paths. A failure is kept once, then stops the
 * session and the runtime; notices pass through a bounded queue and leave the game running.
 */
#include "desktop/session.h"

#include <chrono>

#include "desktop/audio_host.h"
#include "libvrt/src/game_registry.h"

namespace vorn::desktop {

int64_t steady_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Session::Session() { install_audio_host(); }

Session& Session::instance() {
    static Session session;
    return session;
}

Session::~Session() {
    // A runtime still running at process exit is ended and waited for, so
    // none of its threads outlives the session it reads.
    if (runtime_thread.joinable()) {
        vrt::quit();
        runtime_thread.join();
    }
}

void Session::fail(const std::string& message) {
    {
        std::lock_guard lock(failure_mutex);
        if (!has_failure.load(std::memory_order_relaxed)) {
            // Later failures leave this text alone, so the root cause is not overwritten by its
            // consequences.
            failure_text = message.empty() ? "Runtime failure without a message" : message;
            has_failure.store(true, std::memory_order_release);
        }
    }
    {
        std::lock_guard lock(state_mutex);
        // Set under state_mutex so a thread about to wait on pause_cv cannot miss both the flag
        // and the wake-up.
        stop_requested = true;
    }
    pause_cv.notify_all();
    vrt::quit();
}

void Session::record_failure(const char* message) { fail(message == nullptr ? std::string() : std::string(message)); }

std::string Session::failure_message() {
    // The acquire load pairs with the release store in fail.
    if (!has_failure.load(std::memory_order_acquire)) {
        return {};
    }
    std::lock_guard lock(failure_mutex);
    return failure_text;
}

void Session::post_notice(std::string text) {
    std::lock_guard lock(notice_mutex);
    // At the limit the oldest notice gives way: a ninth unread one pushes out the first.
    if (notices.size() == max_notices) {
        notices.pop_front();
    }
    notices.push_back(std::move(text));
}

std::optional<std::string> Session::take_notice() {
    std::lock_guard lock(notice_mutex);
    if (notices.empty()) {
        return std::nullopt;
    }
    std::string text = std::move(notices.front());
    notices.pop_front();
    return text;
}

}  // namespace vorn::desktop
