// Code memory that generated modules share: one reserved address range,
// made usable in large steps, handed out in whole pages and taken back for
// reuse. A block is writable while it is filled, sealed read+execute once,
// and writable again only for a patch or when it is given back; pages stay
// populated between modules, so a new module pays neither a mapping nor
// page faults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vrc::code_arena {

// Whole pages of writable memory for `size` bytes; null when the reserve is
// exhausted or the host refuses.
uint8_t* take(size_t size);
// Makes the block read+execute. False when the host refuses.
bool seal(uint8_t* block, size_t size);
// Writable for the duration of a patch, then sealed again.
bool unseal(uint8_t* block, size_t size);
// Gives the block back for reuse (writable, contents unspecified).
void give(uint8_t* block, size_t size);

// Pages the arena has made usable so far (grows in large steps).
size_t committed_bytes();

}  // namespace Vrc::code_arena
