// Inside the platform layer: the copies of pushed events that were never
// taken, dropped when the platform shuts down.
#pragma once

namespace vorn::platform {

void forget_pushed_events();

}  // namespace vorn::platform
