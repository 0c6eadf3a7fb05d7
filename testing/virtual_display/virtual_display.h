// A display of its own for each test process that opens windows: a virtual
// X server (Xvfb) on a free display, with SDL set to use it through X11 and
// the software renderer, so that pixels read back are exact.
#pragma once

#include <sys/types.h>

#include <string>

namespace vorn::testing {

// A virtual X server (Xvfb) of its own on a free display, 2048 x 1024 pixels
// and 24 bits deep, that no client's leaving resets. It runs from
// construction until stop() or destruction. The constructor throws
// std::runtime_error when the server cannot start, naming the package to
// install when Xvfb is missing.
class VirtualServer {
public:
    VirtualServer();
    ~VirtualServer();
    VirtualServer(const VirtualServer&) = delete;
    VirtualServer& operator=(const VirtualServer&) = delete;

    // The display's name for DISPLAY, such as ":3".
    const std::string& display() const { return display_; }
    // Ends the server (as a session that closes ends it) and waits for it.
    void stop();

private:
    pid_t pid_ = 0;
    std::string display_;
};

// Points this process and the programs it starts at the server: DISPLAY,
// SDL's X11 video driver and its software renderer, with SDL's window surface
// drawn without OpenGL and no desktop bus.
void use_server(const VirtualServer& server);

// An X display name where no server listens (no server socket for it).
std::string display_without_server();

// Starts a server on first use (later calls do nothing) and points
// this process at it (use_server); the server is stopped when the process
// exits. Throws as the server's constructor does.
void use_virtual_display();

}  // namespace vorn::testing
