// One run of the vorn-app program for end-to-end tests: on a virtual X
// server of its own, in its own process group, with the software renderer,
// audio written to a file, and a scratch folder for its storage, working
// folder and log. The test drives the window with xdotool and takes
// screenshots with ImageMagick's import. Destroying the run kills the whole
// process group, then stops the server, which leaves no lock file or socket
// behind; when the test process itself dies, the program and the server end
// with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/golden_images/golden_image.h"
#include "testing/virtual_display/virtual_display.h"

namespace vorn::testing::app_e2e {

class AppRun {
public:
    // Starts `program` with the arguments; storage is `storage` (made when
    // missing) and the working folder `folder`/work. Every file of the run
    // lies in `folder`. `path_prefix` goes in front of PATH (for stand-in
    // dialog programs).
    AppRun(const std::filesystem::path& program, const std::filesystem::path& folder,
           const std::filesystem::path& storage, std::vector<std::string> arguments,
           const std::string& path_prefix = "");
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    // Waits for the window "Dunehaven 64"; false after the timeout.
    bool wait_for_window(std::chrono::milliseconds timeout);
    // True once the log holds the text, within the timeout.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout);
    std::string log() const;
    // The exit code of vorn-app once it ended, within the timeout.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    // True once no process of the run's group is left, within the timeout.
    bool wait_for_empty_group(std::chrono::milliseconds timeout) const;

    // xdotool on the window: "key", "keydown" or "keyup" with a key name,
    // "mousemove" to window coordinates, "click" with a button.
    bool key(const std::string& verb, const std::string& name);
    bool click_at(int x, int y, int button = 1);
    bool close_window();
    // Destroys the window from another client, behind the program's back (as
    // `xdotool windowclose` or a misbehaving window manager does).
    bool destroy_window();
    // Signal to vorn-app itself.
    void signal_app(int signal);
    // vorn-app's peak resident memory so far in bytes (VmHWM), while it runs.
    std::optional<uint64_t> peak_memory();
    // The window's picture now.
    std::optional<golden::Image> screenshot(const std::string& name);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path audio_file() const { return folder_ / "audio.raw"; }
    // The run's X server.
    VirtualDisplay& display() { return display_; }
    pid_t app_pid() const { return app_; }

private:
    int x_command(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

    std::filesystem::path folder_;
    VirtualDisplay display_;
    pid_t app_ = -1;          // vorn-app, leader of its own process group
    std::string window_;      // the X window id
    std::optional<int> exit_code_;
};

}  // namespace vorn::testing::app_e2e
