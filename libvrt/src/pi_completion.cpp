/*
 * Chooses between two stored function pointers for each finished transfer, so swapping the stored
 * pair redirects delivery without changing the callers.
 */
#include "libvrt/src/pi_completion.h"

#include "guestos/events.h"
#include "guestos/external_messages.h"

namespace vrt {

namespace {

void send_reply_to_guest(uint32_t queue) {
    guestos::enqueue_external_message(queue, 0, false, guestos::ExternalMessageKind::pi);
}

PiCompletion default_completion() {
    PiCompletion completion;
    completion.send_reply = &send_reply_to_guest;
    completion.post_event = &guestos::post_pi_event;
    return completion;
}

// Set before guest code runs; read by guest threads only.
PiCompletion current = default_completion();

}  // namespace

// Replaces both pointers together, and both must be set, because complete_pi_transfer calls the
// one it picks without a null check.
void set_pi_completion(const PiCompletion& completion) { current = completion; }

void reset_pi_completion() { current = default_completion(); }

void complete_pi_transfer(uint32_t queue) {
    if (queue != 0) {
        current.send_reply(queue);
    } else {
        current.post_event();
    }
}

}  // namespace vrt
