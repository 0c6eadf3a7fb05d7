/*
 * Lets an output run without a session: captureless lambdas fill the record's function pointers in
 * member order, and sample counts are discarded.
 */
#include "audio/host.h"

#include <chrono>

namespace vorn::audio {

int64_t steady_clock_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Host standalone_host() {
    return Host{
        steady_clock_now_ns,
        steady_clock_now_ns,
        [] { return false; },
        [] { return uint64_t{0}; },
        [](uint64_t) {},
    };
}

}  // namespace vorn::audio
