// Another process that takes something (a lock) and keeps it while a test
// runs: a child of the test that runs `take`, tells the test it is done and
// waits until it is killed.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vorn::testing {

class HoldingProcess {
public:
    // Returns once the child has run `take`; held() tells whether it returned
    // without throwing. Fork before the test starts threads of its own.
    explicit HoldingProcess(const std::function<void()>& take) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            try {
                take();
                const char done = 1;
                if (::write(ready[1], &done, 1) != 1) ::_exit(1);
            } catch (...) {
                ::_exit(1);
            }
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char done = 0;
        held_ = pid_ > 0 && ::read(ready[0], &done, 1) == 1;
        ::close(ready[0]);
    }
    ~HoldingProcess() { end(); }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    bool held() const { return held_; }
    // Kills the child, as a crash would end it, and reaps it.
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        held_ = false;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

}  // namespace vorn::testing
