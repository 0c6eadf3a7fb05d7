// Withdrawing a cursor request the shell posted for the game thread.
#pragma once

#include <mutex>

namespace vorn::shell {

// Clears the pending flag and the field in which the guest last carried the
// request out, under the request's own mutex.
template <typename Request>
void withdraw(Request& request) {
    std::lock_guard lock(request.mutex);
    request.pending = false;
    request.applied_field = 0;
}

}  // namespace vorn::shell
