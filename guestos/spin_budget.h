// How many times a thread tries once more before a wait blocks in the kernel.
// A thread whose waits end in the kernel anyway (one parked until the next
// frame) halves its spin down to the least; each wait that a spin ended
// doubles it back, so threads handing over back and forth keep the whole spin.
#pragma once

#include <algorithm>

namespace guestos {

class SpinBudget {
public:
    constexpr SpinBudget(int most, int least) : most_(most), least_(least), spins_(most) {}

    int spins() const { return spins_; }
    void record(bool spin_ended_wait) {
        spins_ = spin_ended_wait ? std::min(spins_ * 2, most_) : std::max(spins_ / 2, least_);
    }

private:
    int most_;
    int least_;
    int spins_;
};

}  // namespace guestos
