#include "testing/failing_flush/failing_flush.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vorn::testing {

namespace {

// 0 while no FailingFlush lives.
std::atomic<int> failing_error{0};
std::atomic<bool> failing_folders{false};
std::atomic<std::size_t> failure_count{0};

bool fails(int fd) {
    if (failing_error.load() == 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    return failing_folders.load() ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

}  // namespace

FailingFlush::FailingFlush(Flushed kind, int error) {
    failing_folders = kind == Flushed::folder;
    failure_count = 0;
    failing_error = error;
}

FailingFlush::~FailingFlush() { failing_error = 0; }

std::size_t FailingFlush::failures() const { return failure_count.load(); }

}  // namespace vorn::testing

// Every fsync of the test binary comes here; what does not fail goes to the kernel.
extern "C" int fsync(int fd) {
    if (vorn::testing::fails(fd)) {
        ++vorn::testing::failure_count;
        errno = vorn::testing::failing_error.load();
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
