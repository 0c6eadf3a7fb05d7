// Moving big-endian device bytes into guest memory, whose 32-bit words are
// native: device byte k lands at guest address A + k, i.e. host byte
// (A + k) ^ 3. Whole words are converted in bulk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrt {

// The guest address must be a multiple of 4; the source may have any alignment.
void copy_big_endian_to_guest(uint8_t* rdram, uint32_t guest_address, const uint8_t* source, size_t size);

}  // namespace vrt
