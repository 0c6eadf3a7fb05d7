// Waits for the answer of an open-file dialog and keeps what it said.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vorn::platform::testing {

struct DialogAnswer {
    enum class Kind { none, failure, cancel, file };

    // The callback to hand to show_open_file_dialog with the answer as user data.
    static void receive(void* userdata, const char* const* files, int filter);

    // True once an answer came, within the timeout.
    bool wait(std::chrono::seconds timeout = std::chrono::seconds(20));

    std::mutex mutex;
    std::condition_variable arrived;
    Kind kind = Kind::none;
    std::string path;
    std::string error;
    int filter = 0;
    std::thread::id thread;
    int answers = 0;
};

}  // namespace vorn::platform::testing
