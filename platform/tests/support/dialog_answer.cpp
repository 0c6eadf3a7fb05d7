/*
 * Stores a dialog's answer where a waiting test can read it. receive fills the fields under the
 * mutex, raises the count and notifies; wait sleeps until that count is above zero.
 */
#include "platform/tests/support/dialog_answer.h"

#include "platform/error.h"

namespace vorn::platform::testing {

void DialogAnswer::receive(void* userdata, const char* const* files, int filter) {
    auto* answer = static_cast<DialogAnswer*>(userdata);
    std::lock_guard lock(answer->mutex);
    // A null list is a failure and an empty one a cancel. Null must be ruled out before files[0]
    // is read.
    if (files == nullptr) {
        answer->kind = Kind::failure;
        answer->error = last_error();
    } else if (files[0] == nullptr) {
        answer->kind = Kind::cancel;
    } else {
        answer->kind = Kind::file;
        answer->path = files[0];
        if (files[1] != nullptr) {
            answer->error = "more than one file";
        }
    }
    answer->filter = filter;
    answer->thread = std::this_thread::get_id();
    ++answer->answers;
    answer->arrived.notify_all();
}

bool DialogAnswer::wait(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex);
    // Testing the count also covers an answer that came before the wait, and wakeups without one.
    return arrived.wait_for(lock, timeout, [this] { return answers > 0; });
}

}  // namespace vorn::platform::testing
