// A host that will not make memory executable, as one whose policy forbids
// new executable memory does (SELinux without execmem, PaX MPROTECT): while a
// RefusedExecution lives, mprotect refuses (EACCES) every request that would
// make memory in its range executable that is not executable already.
// Memory that is executable may still change, so patching existing code
// keeps working.
//
// A test binary that links this library takes its mprotect from it; without
// a RefusedExecution every request goes to the kernel unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::testing {

class RefusedExecution {
public:
    // Refuses requests that overlap [first, last); by default anywhere.
    explicit RefusedExecution(const void* first = nullptr,
                              const void* last = reinterpret_cast<const void*>(UINTPTR_MAX));
    ~RefusedExecution();
    RefusedExecution(const RefusedExecution&) = delete;
    RefusedExecution& operator=(const RefusedExecution&) = delete;

    // Requests refused so far.
    size_t refusals() const;
};

// Whether every page of [address, address + size) may run code now.
bool is_executable(const void* address, size_t size);

}  // namespace vorn::testing
