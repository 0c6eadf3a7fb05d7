// The body of every guest thread. It belongs to the started game (its
// thread_init, then the function at the entry address), which only the game
// registry above the guest OS knows, so the registry installs it here and the
// guest threads call it through this pointer.
#pragma once

#include <cstdint>

namespace vrt {

using ThreadEntry = void (*)(uint8_t* rdram, uint32_t entry, uint32_t stack_pointer, uint32_t argument);

// Installed during static initialisation by the unit that defines the body,
// before any guest thread exists. Returns true.
bool set_thread_entry(ThreadEntry entry);

// Runs the installed body; throws std::logic_error when none is installed.
void call_thread_entry(uint8_t* rdram, uint32_t entry, uint32_t stack_pointer, uint32_t argument);

}  // namespace vrt
