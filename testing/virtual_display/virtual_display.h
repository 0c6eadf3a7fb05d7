// Virtual X servers (Xvfb) for tests that open windows. Each server picks a
// free display number itself and reports it once it accepts connections
// (-displayfd), so servers started at the same moment never share a number;
// it stays as it is when its last client leaves (-noreset), so a helper
// client that comes and goes never resets it under the program being tested.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::testing {

// What an X server keeps in /tmp while it runs, and leaves there when it is
// killed instead of ended: the socket of its display and, for a server
// handed its number instead of picking one, a lock file naming its process.
// Each is told apart from the files of a later server on the same number.
// A server can lose its socket file to another starting on its number just
// as an earlier one there ends (the ending one removes the newcomer's file);
// clients still reach it through its abstract socket.
struct XServerFiles {
    int number = -1;
    pid_t server = 0;
    // The socket file by its identity, since the file system soon gives a
    // new file the inode number of a removed one; inode 0: none was there.
    dev_t socket_device = 0;
    ino_t socket_inode = 0;
    int64_t socket_changed_ns = 0;

    // The files of `server`, the server of display `number`, as they are now.
    static XServerFiles of(int number, pid_t server);
    // Whether any of them is still there.
    bool left() const;
    // Removes those that are.
    void remove() const;
};

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of `screen` ("<width>x<height>x<depth>"),
    // listening on its local socket only, and returns once it accepts
    // connections. Throws std::runtime_error when it cannot start, naming the
    // package to install when Xvfb is missing. The server also ends, cleaning
    // up after itself, when the thread that started it ends (the whole test
    // process killed, for example): start it on the thread that outlives its
    // use, as a test's main thread does.
    explicit VirtualDisplay(const std::string& screen);
    // Stops the server.
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    int number() const { return number_; }
    // The server's process; 0 once stopped.
    pid_t pid() const { return pid_; }
    // ":<number>", the value of DISPLAY.
    std::string name() const { return ":" + std::to_string(number_); }
    // The server's files in /tmp, as they were once it accepted connections.
    const XServerFiles& files() const { return files_; }

    // Ends the server (SIGTERM; SIGKILL when it does not end within ten
    // seconds) and removes the socket and lock file that a killed server
    // leaves. Only the process that started the server stops it, so a forked
    // child leaving does not take its parent's display. Later calls do nothing.
    void stop();

private:
    pid_t pid_ = 0;
    pid_t owner_ = 0;
    int number_ = -1;
    XServerFiles files_;
};

// Points this process and the programs it starts at the server: DISPLAY,
// SDL's X11 video driver and its software renderer, with SDL's window surface
// drawn without OpenGL and no desktop bus.
void use_server(const VirtualDisplay& server);

// An X display name where no server listens (no server socket for it).
std::string display_without_server();

// A display for the whole test process: starts a 2048 x 1024 x 24 server on
// first use (later calls do nothing) and points DISPLAY, SDL_VIDEODRIVER and
// SDL_RENDER_DRIVER at it, with SDL's window surface drawn without OpenGL
// and no desktop bus; the server is stopped when the process exits.
void use_virtual_display();

}  // namespace vorn::testing
