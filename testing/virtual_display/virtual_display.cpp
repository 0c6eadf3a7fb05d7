#include "testing/virtual_display/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "setup/process_environment.h"

extern char** environ;

namespace vorn::testing {

namespace {

constexpr int start_timeout_ms = 20000;
// A bus address where no bus answers.
constexpr const char* no_bus = "unix:path=/nonexistent/vorn-test-bus";
// The descriptor on which the server tells its display number.
constexpr int display_fd_in_child = 9;

void spawn_server(const std::string& program, int display_fd, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, display_fd, display_fd_in_child);
    std::vector<std::string> texts{program,    "-displayfd", std::to_string(display_fd_in_child),
                                   "-screen",  "0",          "2048x1024x24",
                                   "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid = 0;
        throw std::runtime_error("Cannot start " + program + " (error " + std::to_string(error) + ")");
    }
}

// The number the server writes once it accepts connections; empty when
// it ends or stays silent.
std::string read_display(int fd) {
    std::string text;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, start_timeout_ms) <= 0) return {};
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got <= 0) return {};
        if (byte == '\n') return text;
        text.push_back(byte);
    }
}

}  // namespace

VirtualServer::VirtualServer() {
    const char* path = std::getenv("PATH");
    const std::string program = setup::search_path("Xvfb", path != nullptr ? path : "").string();
    if (program.empty()) {
        throw std::runtime_error("Xvfb is not on PATH: window tests need the Debian package xvfb");
    }
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("Cannot make a pipe for Xvfb");
    }
    try {
        spawn_server(program, pipe_fds[1], pid_);
    } catch (...) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw;
    }
    ::close(pipe_fds[1]);
    const std::string number = read_display(pipe_fds[0]);
    ::close(pipe_fds[0]);
    if (number.empty()) {
        stop();
        throw std::runtime_error("Xvfb did not report a display number");
    }
    display_ = ":" + number;
}

VirtualServer::~VirtualServer() { stop(); }

void VirtualServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
}

void use_server(const VirtualServer& server) {
    ::setenv("DISPLAY", server.display().c_str(), 1);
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
        const std::string name = std::to_string(number);
        if (::access(("/tmp/.X11-unix/X" + name).c_str(), F_OK) != 0) return ":" + name;
    }
}

void use_virtual_display() {
    // Built and pointed at once; destroyed (the server stopped) at process exit.
    static VirtualServer server;
    static std::once_flag pointed;
    std::call_once(pointed, [] { use_server(server); });
}

}  // namespace vorn::testing
