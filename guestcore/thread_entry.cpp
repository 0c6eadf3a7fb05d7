#include "guestcore/thread_entry.h"

#include <stdexcept>

namespace vrt {

namespace {
// Constant-initialised, so it is null before any static initialiser runs.
ThreadEntry installed_entry = nullptr;
}  // namespace

bool set_thread_entry(ThreadEntry entry) {
    installed_entry = entry;
    return true;
}

void call_thread_entry(uint8_t* rdram, uint32_t entry, uint32_t stack_pointer, uint32_t argument) {
    if (installed_entry == nullptr) {
        throw std::logic_error("No guest thread body is installed");
    }
    installed_entry(rdram, entry, stack_pointer, argument);
}

}  // namespace vrt
