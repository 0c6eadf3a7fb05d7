#include "testing/app_e2e/app_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace vorn::testing::app_e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string first_line(const fs::path& path) {
    std::string text = read_file(path);
    const size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

// Records where xvfb-run put the program, then becomes the program.
constexpr const char* wrapper =
    "echo \"$XAUTHORITY\" > run.xauthority; echo $$ > run.pid; "
    "echo \"$DISPLAY\" > run.display.tmp && mv run.display.tmp run.display; exec \"$0\" \"$@\"";

}  // namespace

AppRun::AppRun(const fs::path& program, const fs::path& folder, const fs::path& storage,
               std::vector<std::string> arguments, const std::string& path_prefix)
    : folder_(folder) {
    fs::create_directories(folder_ / "work");
    fs::create_directories(storage);
    std::vector<std::string> words = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", wrapper,
                                      program.string(), "--config=vorn.storage=" + storage.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const fs::path log_path = folder_ / "app.log";
    const std::string audio = audio_file().string();
    const std::string work = (folder_ / "work").string();
    const std::string path = path_prefix.empty() ? std::string(getenv("PATH"))
                                                 : path_prefix + ":" + getenv("PATH");
    group_ = fork();
    if (group_ == 0) {
        setpgid(0, 0);
        if (chdir(work.c_str()) != 0) _exit(126);
        const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
        setenv("PATH", path.c_str(), 1);
        unsetenv("DISPLAY");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    setpgid(group_, group_);
}

AppRun::~AppRun() {
    if (group_ > 0 && !exit_code_) {
        kill(-group_, SIGKILL);
        waitpid(group_, nullptr, 0);
    } else if (group_ > 0) {
        kill(-group_, SIGKILL);  // anything the run left behind
    }
}

bool AppRun::read_run_info() {
    if (!display_.empty()) return true;
    const fs::path work = folder_ / "work";
    if (!fs::exists(work / "run.display")) return false;
    display_ = first_line(work / "run.display");
    xauthority_ = first_line(work / "run.xauthority");
    const std::string pid = first_line(work / "run.pid");
    app_ = pid.empty() ? -1 : static_cast<pid_t>(std::stol(pid));
    return !display_.empty();
}

int AppRun::x_command(const std::vector<std::string>& arguments, std::string* output) const {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], 1);
        close(pipe_ends[0]);
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("XAUTHORITY", xauthority_.c_str(), 1);
        std::vector<std::string> words = arguments;
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool AppRun::wait_for_window(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (read_run_info()) {
            std::string out;
            if (x_command({"xdotool", "search", "--name", "^Dunehaven 64$"}, &out) == 0 && !out.empty()) {
                window_ = out.substr(0, out.find('\n'));
                return true;
            }
        }
        if (wait_for_exit(std::chrono::milliseconds(0))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string AppRun::log() const { return read_file(folder_ / "app.log"); }

bool AppRun::wait_for_log(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    do {
        if (log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return false;
}

std::optional<int> AppRun::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!exit_code_) {
        int status = 0;
        const pid_t done = waitpid(group_, &status, WNOHANG);
        if (done == group_) {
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
        if (kill(-group_, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return false;
}

bool AppRun::key(const std::string& verb, const std::string& name) {
    return x_command({"xdotool", verb, "--window", window_, name}) == 0;
}

bool AppRun::click_at(int x, int y, int button) {
    return x_command({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click",
                      std::to_string(button)}) == 0;
}

bool AppRun::close_window() {
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    setenv("XAUTHORITY", xauthority_.c_str(), 1);
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::stoul(window_));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
    return sent != 0;
}

void AppRun::signal_app(int signal) {
    if (read_run_info() && app_ > 0) kill(app_, signal);
}

std::optional<uint64_t> AppRun::peak_memory() {
    if (!read_run_info() || app_ <= 0) return std::nullopt;
    std::istringstream status(read_file("/proc/" + std::to_string(app_) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // "VmHWM:  1234 kB"
    }
    return std::nullopt;
}

std::optional<golden::Image> AppRun::screenshot(const std::string& name) {
    const fs::path file = folder_ / (name + ".png");
    if (x_command({"import", "-window", window_, file.string()}) != 0) return std::nullopt;
    return golden::read_png(file);
}

}  // namespace vorn::testing::app_e2e
