// Which guest GPRs hold a sign-extended 32-bit value wherever control meets.
// Internal to the live generator: a pinned register that holds such a value
// may cross a jump with its upper half left stale (only its low 32 bits
// kept up to date), since whoever reads all 64 bits sign-extends it first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Vrc {

// One forward pass over the function's stored (big-endian) words, repeated
// from the first loop that changed until loops settle. Afterwards
// sign_extended(i) has bit r set when guest register r holds a
// sign-extended 32-bit value on every path that reaches instruction i (r0
// always). Calls and system calls may change any register, so nothing is
// known after them. Nothing is known anywhere when some control flow is not
// known from the words alone (a jump through a register other than the
// return, or a branch in a delay slot). One object serves function after
// function, keeping its buffers.
class SignAnalysis {
public:
    struct Step;

    SignAnalysis();
    ~SignAnalysis();
    void run(std::span<const uint32_t> words, uint32_t vram);
    void clear() { known_.clear(); }
    // 0 outside the function or when nothing is known.
    uint32_t sign_extended(size_t index) const { return index < known_.size() ? known_[index] : 0; }

private:
    std::vector<Step> steps_;
    std::vector<uint32_t> known_;
    std::vector<uint8_t> flags_;
};

}  // namespace Vrc
