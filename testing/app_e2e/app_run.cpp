/*
 * Starts the program in a child process and drives it from outside through its window, signals,
 * log file and exit status. The display is up before the fork, and DISPLAY ties both the program
 * and the helper tools to it. wait_for_window has to succeed before keys, clicks, closing or
 * screenshots, since it stores the window id they use. wait_for_exit reaps the program and keeps
 * its code, which other methods consult to know whether the process has already been collected.
 */
#include "testing/app_e2e/app_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "setup/process_environment.h"

extern char** environ;

namespace vorn::testing::app_e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, so the log can be polled before the
// program has created it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process's environment with the overrides.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> inherited;
    for (char** entry = environ; *entry != nullptr; ++entry) inherited.emplace_back(*entry);
    return setup::merge_environment(inherited, overrides);
}

// The argv or envp form of the words, pointing into them.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
    // The pointers stay valid only while the words are neither changed nor destroyed. The closing
    // null is what exec takes as the end of the list.
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

AppRun::AppRun(const fs::path& program, const fs::path& folder, const fs::path& storage,
               std::vector<std::string> arguments, const std::string& path_prefix)
    : folder_(folder), display_("1280x1024x24") {
    fs::create_directories(folder_ / "work");
    fs::create_directories(storage);
    std::vector<std::string> words = {program.string(), "--config=vorn.storage=" + storage.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const char* inherited_path = std::getenv("PATH");
    const std::string path_value = inherited_path != nullptr ? inherited_path : "";
    std::vector<std::string> environment =
        environment_with({{"DISPLAY", display_.name()},
                          {"SDL_RENDER_DRIVER", "software"},
                          {"SDL_AUDIODRIVER", "disk"},
                          {"SDL_DISKAUDIOFILE", audio_file().string()},
                          {"PATH", path_prefix.empty() ? path_value : path_prefix + ":" + path_value}});
    // Both arrays are built before the fork because allocating memory in the child is not
    // async-signal-safe.
    const std::vector<char*> argv = pointers_to(words);
    const std::vector<char*> envp = pointers_to(environment);
    const std::string log_path = (folder_ / "app.log").string();
    const std::string work = (folder_ / "work").string();
    // Taken before the fork so that the child can compare it with its current parent.
    const pid_t parent = getpid();
    app_ = fork();
    if (app_ == 0) {
        // Only async-signal-safe calls from here to the exec. The program
        // dies with the thread that started it, so that a killed test leaves
        // no program running.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come. The child
        // then has a different parent and gives up here.
        if (getppid() != parent) _exit(126);
        if (chdir(work.c_str()) != 0) _exit(126);
        const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The duplicates on 1 and 2 do not inherit O_CLOEXEC, so they survive the exec while the
        // original descriptor closes.
        dup2(log, 1);
        dup2(log, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (app_ < 0) throw std::runtime_error("Cannot start " + program.string());
    // Parent and child both set the group, so it exists whichever of them runs first. Once the
    // child has reached its exec this call fails, which does no harm as the child has already done
    // it.
    setpgid(app_, app_);
}

AppRun::~AppRun() {
    if (app_ <= 0) return;
    kill(-app_, SIGKILL);  // the program if it still runs, and anything it left behind
    // A stored exit code means the process was already reaped, and it can be waited for only once.
    if (!exit_code_) waitpid(app_, nullptr, 0);
    // The server stops after the program is gone (display_ goes after this body).
}

// Runs a helper tool on the run's display and returns its exit code, or -1 if it could not be
// started or was ended by a signal. A tool that is not found gives 127. Only standard output is
// captured.
int AppRun::x_command(const std::vector<std::string>& arguments, std::string* output) const {
    std::vector<std::string> words = arguments;
    std::vector<std::string> environment = environment_with({{"DISPLAY", display_.name()}});
    const std::vector<char*> argv = pointers_to(words);
    const std::vector<char*> envp = pointers_to(environment);
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], 1);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // With the parent's write end left open, the read loop would never see the end of the output.
    // Reading comes before waitpid because a child blocked on a full pipe could not exit.
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool AppRun::wait_for_window(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        std::string out;
        // The pattern is anchored to match the whole title. The search prints one id per line, and
        // the first is kept.
        if (x_command({"xdotool", "search", "--name", "^Dunehaven 64$"}, &out) == 0 && !out.empty()) {
            window_ = out.substr(0, out.find('\n'));
            return true;
        }
        // A zero timeout polls once, so a program that ended early stops the wait at once.
        if (wait_for_exit(std::chrono::milliseconds(0))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string AppRun::log() const { return read_file(folder_ / "app.log"); }

// The log is read before the clock is checked, so even a zero timeout looks once.
bool AppRun::wait_for_log(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    do {
        if (log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return false;
}

// The code is stored when the process is reaped, so later calls return it without waiting. Empty
// means the program was still running at the timeout.
std::optional<int> AppRun::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!exit_code_) {
        int status = 0;
        const pid_t done = waitpid(app_, &status, WNOHANG);
        if (done == app_) {
            // Death by signal is reported as a shell does it: SIGKILL, 9, gives 128 + 9 = 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exit_code_;
}

bool AppRun::wait_for_empty_group(std::chrono::milliseconds timeout) const {
    const auto end = Clock::now() + timeout;
    do {
        // Signal 0 delivers nothing and only tests whether the group exists. An ended but unreaped
        // leader still counts as a member, so wait_for_exit has to collect it first.
        if (kill(-app_, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return false;
}

bool AppRun::key(const std::string& verb, const std::string& name) {
    return x_command({"xdotool", verb, "--window", window_, name}) == 0;
}

bool AppRun::click_at(int x, int y, int button) {
    // Moving and clicking go in one xdotool command, so the click follows the move directly.
    return x_command({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click",
                      std::to_string(button)}) == 0;
}

bool AppRun::close_window() {
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    Display* display = XOpenDisplay(display_.name().c_str());
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    // stoul throws on an empty id, so the window must have been found before.
    event.xclient.window = static_cast<Window>(std::stoul(window_));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
    return sent != 0;
}

bool AppRun::destroy_window() {
    Display* display = XOpenDisplay(display_.name().c_str());
    if (display == nullptr) return false;
    XDestroyWindow(display, static_cast<Window>(std::stoul(window_)));
    XCloseDisplay(display);  // sends the request
    return true;
}

void AppRun::signal_app(int signal) {
    // After the program is reaped its pid may belong to another process, so no signal is sent
    // then.
    if (app_ > 0 && !exit_code_) kill(app_, signal);
}

std::optional<uint64_t> AppRun::peak_memory() {
    if (app_ <= 0 || exit_code_) return std::nullopt;
    std::istringstream status(read_file("/proc/" + std::to_string(app_) + "/status"));
    for (std::string line; std::getline(status, line);) {
        // stoull skips the blanks and stops at the unit; 1234 kB becomes 1234 * 1024 = 1263616
        // bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // "VmHWM:  1234 kB"
    }
    return std::nullopt;
}

std::optional<golden::Image> AppRun::screenshot(const std::string& name) {
    const fs::path file = folder_ / (name + ".png");
    // The picture stays in the run's folder, and a second one with the same name replaces it.
    if (x_command({"import", "-window", window_, file.string()}) != 0) return std::nullopt;
    return golden::read_png(file);
}

}  // namespace vorn::testing::app_e2e
