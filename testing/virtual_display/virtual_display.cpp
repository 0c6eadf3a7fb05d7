#include "testing/virtual_display/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "setup/process_environment.h"

namespace vorn::testing {

namespace {

namespace fs = std::filesystem;

constexpr int start_timeout_ms = 20000;
constexpr std::chrono::seconds stop_timeout{10};
// A bus address where no bus answers.
constexpr const char* no_bus = "unix:path=/nonexistent/vorn-test-bus";
// The descriptor on which the server tells its display number.
constexpr int display_fd_in_child = 9;

fs::path xvfb_program() {
    const char* path = std::getenv("PATH");
    const fs::path program = setup::search_path("Xvfb", path != nullptr ? path : "");
    if (program.empty()) {
        throw std::runtime_error("Xvfb is not on PATH: window tests need the Debian package xvfb");
    }
    return program;
}

// The number the server writes once it accepts connections; -1 when it ends
// or stays silent.
int read_display_number(int fd) {
    std::string text;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, start_timeout_ms) <= 0) return -1;
        char byte = 0;
        if (::read(fd, &byte, 1) != 1) return -1;
        if (byte == '\n') break;
        if (byte < '0' || byte > '9' || text.size() > 6) return -1;
        text.push_back(byte);
    }
    return text.empty() ? -1 : std::stoi(text);
}

fs::path lock_file(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

fs::path socket_file(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

int64_t changed_ns(const struct stat& file) {
    return static_cast<int64_t>(file.st_ctim.tv_sec) * 1000000000 + file.st_ctim.tv_nsec;
}

// True once the child `pid` has ended and been reaped, within `limit`.
bool reaped_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

XServerFiles XServerFiles::of(int number, pid_t server) {
    XServerFiles files{number, server};
    struct stat socket {};
    if (::lstat(socket_file(number).c_str(), &socket) == 0) {
        files.socket_device = socket.st_dev;
        files.socket_inode = socket.st_ino;
        files.socket_changed_ns = changed_ns(socket);
    }
    return files;
}

namespace {

bool socket_left(const XServerFiles& files) {
    struct stat socket {};
    return files.socket_inode != 0 && ::lstat(socket_file(files.number).c_str(), &socket) == 0 &&
           socket.st_dev == files.socket_device && socket.st_ino == files.socket_inode &&
           changed_ns(socket) == files.socket_changed_ns;
}

bool lock_left(const XServerFiles& files) {
    std::ifstream lock(lock_file(files.number));
    long holder = 0;
    return lock >> holder && holder == files.server;
}

}  // namespace

bool XServerFiles::left() const { return number >= 0 && (socket_left(*this) || lock_left(*this)); }

void XServerFiles::remove() const {
    if (number < 0) return;
    std::error_code ignored;
    if (socket_left(*this)) fs::remove(socket_file(number), ignored);
    if (lock_left(*this)) fs::remove(lock_file(number), ignored);
}

VirtualDisplay::VirtualDisplay(const std::string& screen) : owner_(::getpid()) {
    const std::string program = xvfb_program().string();
    std::vector<std::string> texts{program,     "-displayfd", std::to_string(display_fd_in_child),
                                   "-screen",   "0",          screen,
                                   "-nolisten", "tcp",        "-noreset"};
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("Cannot make a pipe for Xvfb");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to the exec. The server
        // leaves the test's process group, so that a signal to the group
        // cannot kill it before it removes its lock and socket, and ends
        // cleanly (SIGTERM) when the thread that started it ends.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != owner_) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        if (pipe_fds[1] == display_fd_in_child) {
            ::fcntl(display_fd_in_child, F_SETFD, 0);
        } else {
            ::dup2(pipe_fds[1], display_fd_in_child);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const int spawn_error = errno;
    ::close(pipe_fds[1]);
    if (pid_ < 0) {
        ::close(pipe_fds[0]);
        pid_ = 0;
        throw std::runtime_error("Cannot start " + program + ": " + std::system_category().message(spawn_error));
    }
    number_ = read_display_number(pipe_fds[0]);
    ::close(pipe_fds[0]);
    if (number_ < 0) {
        stop();
        throw std::runtime_error("Xvfb did not report a display number");
    }
    files_ = XServerFiles::of(number_, pid_);
}

VirtualDisplay::~VirtualDisplay() { stop(); }

void VirtualDisplay::stop() {
    if (pid_ <= 0 || ::getpid() != owner_) return;
    ::kill(pid_, SIGTERM);
    if (!reaped_within(pid_, stop_timeout)) {
        ::kill(pid_, SIGKILL);
        reaped_within(pid_, stop_timeout);
    }
    // A server ended by SIGTERM removed its files itself; a killed one left
    // them. They go only while they are still its own: once it is gone,
    // another server may take the number and make its own.
    files_.remove();
    pid_ = 0;
}

void use_server(const VirtualDisplay& server) {
    ::setenv("DISPLAY", server.name().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    // The software renderer's window surface goes straight to X, not
    // through an OpenGL texture (Mesa would be one more moving part, and
    // it leaks at exit).
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    // No desktop bus: tests inhibit no screen saver and reach no input
    // method service of the machine they run on.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", no_bus, 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", no_bus, 1);
}

std::string display_without_server() {
    // Above the numbers that servers started here take first.
    for (int number = 77;; ++number) {
        if (::access(socket_file(number).c_str(), F_OK) != 0) return ":" + std::to_string(number);
    }
}

namespace {

// The display of the whole test process, with the environment that points
// SDL at it.
struct ProcessDisplay {
    VirtualDisplay server{"2048x1024x24"};

    ProcessDisplay() { use_server(server); }
};

}  // namespace

void use_virtual_display() {
    // Built once; destroyed (the server stopped) at process exit.
    static ProcessDisplay display;
}

}  // namespace vorn::testing
