// Control over the audio stand-ins and what they recorded.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::testing::audio {

// The word ai_status returns (0 by default).
void set_status(uint32_t status);
// When non-empty, queue_samples throws std::runtime_error with this text.
void set_queue_error(const std::string& text);

uint64_t discontinuities();
uint64_t queued_dmas();
uint64_t queued_samples();
const int16_t* last_samples();

void reset();

}  // namespace vorn::testing::audio
