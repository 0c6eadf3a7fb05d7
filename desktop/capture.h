// Capture of one graphics task: snapshot of guest memory, microcode identity
// check, interpretation and software rendering, write-back of the ranges the
// renderer wrote, and the pending frame for the graphics thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "desktop/session.h"

namespace vorn::desktop {

inline constexpr uint32_t microcode_text_bytes = 4096;
inline constexpr uint32_t highest_microcode_offset = 0x7FF000;
// A service callback does its work at most once per this many nanoseconds.
inline constexpr int64_t service_interval_ns = 1000000;

// Set while a capture runs.
extern std::atomic<bool> capture_busy;

// The SHA-1 of the supported graphics microcode text (a build setting).
std::string_view expected_microcode_sha1();

// Captures the task at `task` (a 64-byte OSTask inside guest memory).
// Throws only guestos::thread_terminated; every other failure becomes the
// session's failure and leaves guest memory as it was.
void capture_graphics_task(Session& session, uint8_t* rdram, const uint8_t* task,
                           std::string_view expected_sha1);

// Copies `length` bytes of a big-endian image, starting at `offset`, into
// guest memory (native 32-bit words). The range must lie inside both.
void write_big_endian(uint8_t* rdram, const uint8_t* image, uint32_t offset, uint32_t length);
// The whole first 8 MiB of guest memory in big-endian byte order.
void snapshot_big_endian(const uint8_t* rdram, uint8_t* image);

}  // namespace vorn::desktop
