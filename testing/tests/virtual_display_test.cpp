// The virtual X servers of the window tests: a server keeps what a client
// left when its last client goes, servers started at the same moment get
// displays of their own, and however a server ends it leaves no lock file or
// socket behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/kit/process_gone.h"
#include "testing/kit/wait_until.h"
#include "testing/virtual_display/virtual_display.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* small_screen = "320x240x24";

// Runs `hold` in a child process that starts a server of its own, hands
// the server's files over and keeps the server until `hold` returns; the
// child ends without the test process's exit handlers. Returns the child and
// the files (number -1 when no server started).
std::pair<pid_t, XServerFiles> child_with_display(const std::function<void()>& hold) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {-1, {}};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        int code = 0;
        try {
            VirtualDisplay display(small_screen);
            const XServerFiles files = display.files();
            if (::write(pipe_ends[1], &files, sizeof files) != sizeof files) code = 2;
            ::close(pipe_ends[1]);
            hold();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    ::close(pipe_ends[1]);
    XServerFiles files;
    if (::read(pipe_ends[0], &files, sizeof files) != sizeof files) files = {};
    ::close(pipe_ends[0]);
    return {child, files};
}

// A property on the root window, left by a client that then leaves, is still
// there for the next one: the server did not reset when its last client
// left, so no connection is dropped in its handshake by a reset either.
TEST(VirtualDisplay, KeepsWhatAClientLeftWhenItsLastClientGoes) {
    VirtualDisplay server(small_screen);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string text = "round " + std::to_string(round);
        Display* first = XOpenDisplay(server.name().c_str());
        ASSERT_NE(first, nullptr);
        const Atom mark = XInternAtom(first, "VORN_TEST_MARK", False);
        XChangeProperty(first, DefaultRootWindow(first), mark, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XCloseDisplay(first);

        Display* next = XOpenDisplay(server.name().c_str());
        ASSERT_NE(next, nullptr) << "the connection was dropped";
        const Atom known = XInternAtom(next, "VORN_TEST_MARK", True);
        std::string found;
        if (known != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(next, DefaultRootWindow(next), known, 0, 64, False, XA_STRING, &type, &format,
                                   &count, &after, &data) == Success &&
                data != nullptr) {
                found.assign(reinterpret_cast<const char*>(data), count);
            }
            if (data != nullptr) XFree(data);
        }
        XCloseDisplay(next);
        EXPECT_EQ(found, text);
    }
}

TEST(VirtualDisplay, ServersStartedAtOnceGetDisplaysOfTheirOwn) {
    int release[2];
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    // Each child keeps its server until the test closes the release pipe.
    const auto hold = [&] {
        ::close(release[1]);
        char byte;
        while (::read(release[0], &byte, 1) > 0) {
        }
    };
    std::vector<std::pair<pid_t, XServerFiles>> children;
    for (int i = 0; i < 4; ++i) children.push_back(child_with_display(hold));
    ::close(release[0]);
    std::set<int> numbers;
    for (const auto& [child, server] : children) {
        ASSERT_GT(child, 0);
        EXPECT_GE(server.number, 0) << "a server did not start";
        numbers.insert(server.number);
    }
    EXPECT_EQ(numbers.size(), children.size());
    ::close(release[1]);
    for (const auto& [child, server] : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_TRUE(process_gone(server.server));
        EXPECT_FALSE(server.left()) << "display " << server.number;
    }
}

TEST(VirtualDisplay, HoweverTheServerEndsItLeavesNoSocketOrLockFile) {
    // Each way starts a server, ends it and returns its files.
    const struct {
        const char* name;
        std::function<XServerFiles()> end;
    } ways[] = {
        {"stopped",
         [] {
             VirtualDisplay display(small_screen);
             return display.files();
         }},
        {"killed, then stopped",
         [] {
             VirtualDisplay display(small_screen);
             ::kill(display.pid(), SIGKILL);
             return display.files();
         }},
        {"its owner killed",
         [] {
             const auto [child, files] = child_with_display([] {
                 for (;;) ::pause();
             });
             ::kill(child, SIGKILL);
             ::waitpid(child, nullptr, 0);
             return files;
         }},
    };
    size_t with_socket = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const XServerFiles files = way.end();
        ASSERT_GE(files.number, 0);
        with_socket += files.socket_inode != 0;
        EXPECT_TRUE(wait_until([&] { return process_gone(files.server); }, 20s)) << "the server runs";
        EXPECT_FALSE(files.left()) << "display " << files.number;
    }
    // The files are looked for where servers keep them (a server that lost
    // its socket file, as one can, leaves nothing to look for).
    EXPECT_GT(with_socket, 0u);
}

}  // namespace
}  // namespace vorn::testing
