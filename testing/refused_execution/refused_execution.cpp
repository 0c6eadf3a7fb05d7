/*
 * Replaces mprotect for the test binary and turns down chosen requests for executable memory. A
 * RefusedExecution keeps no state of its own: it sets the file's atomics, which mprotect consults
 * on each call. Because they are shared, only one such object should live at a time; the end of
 * any one stops the refusing.
 */
#include "testing/refused_execution/refused_execution.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>

namespace vorn::testing {

namespace {

std::atomic<bool> refusing{false};
std::atomic<uintptr_t> refused_first{0};
std::atomic<uintptr_t> refused_last{0};
std::atomic<size_t> refusal_count{0};

bool refuses(const void* address, size_t length, int protection) {
    if (!refusing.load() || (protection & PROT_EXEC) == 0) return false;
    const auto first = reinterpret_cast<uintptr_t>(address);
    // Both ranges are half-open, so a request that starts exactly at refused_last passes.
    if (first + length <= refused_first.load() || first >= refused_last.load()) return false;
    return !is_executable(address, length);
}

}  // namespace

RefusedExecution::RefusedExecution(const void* first, const void* last) {
    refused_first = reinterpret_cast<uintptr_t>(first);
    refused_last = reinterpret_cast<uintptr_t>(last);
    refusal_count = 0;
    // Set last, so that a thread which sees the flag also sees the new range and the cleared
    // count.
    refusing = true;
}

RefusedExecution::~RefusedExecution() { refusing = false; }

size_t RefusedExecution::refusals() const { return refusal_count.load(); }

bool is_executable(const void* address, size_t size) {
    // The kernel's list of mappings, in address order: "start-end perms ...".
    std::ifstream maps("/proc/self/maps");
    // Everything below covered is known to be executable. For 0x1800 to 0x3000 and executable
    // mappings 1000-2000 and 2000-4000, it moves to 0x2000, then to 0x4000, and the answer is
    // true.
    auto covered = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = covered + size;
    std::string line;
    while (covered < end && std::getline(maps, line)) {
        const size_t dash = line.find('-');
        const size_t blank = line.find(' ');
        if (dash == std::string::npos || blank == std::string::npos || blank + 3 >= line.size()) continue;
        const uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
        const uintptr_t stop = std::stoull(line.substr(dash + 1, blank - dash - 1), nullptr, 16);
        if (stop <= covered) continue;
        // A start beyond covered means an unmapped hole. The permissions follow the blank as
        // "rwxp", which puts the x three places after it.
        if (start > covered || line[blank + 3] != 'x') return false;
        covered = stop;
    }
    return covered >= end;
}

}  // namespace vorn::testing

// Every mprotect of the test binary comes here (the C library's own calls do
// not); what is not refused goes to the kernel.
extern "C" int mprotect(void* address, size_t length, int protection) noexcept {
    if (vorn::testing::refuses(address, length, protection)) {
        ++vorn::testing::refusal_count;
        errno = EACCES;
        return -1;
    }
    // The raw system call is needed because a call to mprotect would come back to this function.
    return static_cast<int>(syscall(SYS_mprotect, address, length, protection));
}
