// How a finished PI transfer reaches the guest: message 0 to the reply queue
// through the external message queue, or the PI event when there is no queue.
#pragma once

#include <cstdint>

namespace vrt {

struct PiCompletion {
    void (*send_reply)(uint32_t queue) = nullptr;
    void (*post_event)() = nullptr;
};

// Replaces the delivery (tests observe completions with it); the default
// goes to the guest operating-system layer.
void set_pi_completion(const PiCompletion& completion);
void reset_pi_completion();

// queue 0 posts the PI event.
void complete_pi_transfer(uint32_t queue);

}  // namespace vrt
