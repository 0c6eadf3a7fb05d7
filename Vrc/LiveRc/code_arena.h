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
// Pages handed out and not given back: the code memory in use.
size_t bytes_in_use();

// True for a block whose seal the host refused when a batch ended, until
// the block is given back: its code must never run, and its owner should
// give it back.
bool seal_refused(const void* block);

// Every change of page protection costs the whole process a TLB flush on
// each CPU that runs one of its threads. While a Batch lives, its thread's
// seals and gives are held back and done when the last Batch on the thread
// ends, neighbouring blocks in one change: loading many modules then costs a
// few changes instead of two per module. Blocks sealed inside a batch stay
// writable (and not executable) until it ends, so a patch of one needs no
// change at all; nothing may run their code before then. A block given back
// inside a batch is reused only after the batch ends, unless the batch held
// back its seal.
//
// The host may refuse a held-back seal (a policy that forbids new executable
// memory): the block is then left unsealed, unable to run, and seal_refused
// reports it. The other blocks are sealed all the same.
class Batch {
public:
    Batch();
    // Ends the batch unless end() did; a seal refused then is reported only
    // through seal_refused.
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Ends the batch now. The last batch to end on the thread makes the
    // held-back changes and returns false when the host refused a seal; an
    // inner batch leaves the changes, and their outcome, to the outermost.
    [[nodiscard]] bool end();

private:
    bool open_ = true;
};

}  // namespace Vrc::code_arena
