// Guest GPR values that have no pin (live_register_plan.h) and FPR values,
// kept in host registers within straight-line code. Every such result is
// still stored to its context slot at once (write-through), so those slots
// are complete at every label, call and return; the cache only saves
// reloading a value that a register already holds. It is forgotten at every
// label and call, where other paths arrive or the registers are lost.
#pragma once

#include <cstdint>

#include "Vrc/LiveRc/x64_emitter.h"

namespace Vrc {

// Guest GPRs that are not pinned, held in the plan's spare registers.
class GprCache {
public:
    static constexpr int max_size = 8;

    // The registers to use; forgets everything. Fewer than two disable the
    // cache: both inputs of one operation must stay in place, and a claim
    // evicts only the least recently used register.
    void set_pool(const Gp* regs, int count) {
        size_ = count < 2 ? 0 : count < max_size ? count : max_size;
        for (int i = 0; i < size_; ++i) pool_[i] = regs[i];
        reset();
    }
    bool enabled() const { return size_ > 0; }

    void reset() {
        for (int& gpr : owner_) gpr = 0;
    }

    // The register holding guest register n (1..31), or false.
    bool find(int n, Gp& reg) {
        for (int i = 0; i < size_; ++i) {
            if (owner_[i] == n) {
                last_use_[i] = ++clock_;
                reg = pool_[i];
                return true;
            }
        }
        return false;
    }

    // A register for guest register n: the one holding it, else a free one,
    // else the least recently used (whose value is in its slot anyway). The
    // caller fills it. The most recent register is never evicted, so an
    // operation's second input cannot push out its first. Needs enabled().
    Gp claim(int n) {
        Gp reg;
        if (find(n, reg)) return reg;
        return claim_uncached(n);
    }

    // claim for a guest register that find has just not found.
    Gp claim_uncached(int n) {
        int chosen = 0;
        for (int i = 0; i < size_; ++i) {
            if (owner_[i] == 0) {
                chosen = i;
                break;
            }
            if (last_use_[i] < last_use_[chosen]) chosen = i;
        }
        owner_[chosen] = n;
        last_use_[chosen] = ++clock_;
        return pool_[chosen];
    }

private:
    Gp pool_[max_size] = {};
    int size_ = 0;
    int owner_[max_size] = {};  // guest register held, 0 for none
    uint32_t last_use_[max_size] = {};
    uint32_t clock_ = 0;
};

// FPR slots (8 bytes each) held in xmm1..xmm6. An entry is full when the
// register holds all 64 bits of the slot, else only its low 32 bits (a single
// written or read alone) are valid.
class FprCache {
public:
    static constexpr int size = 6;
    static Xmm reg_of(int i) { return static_cast<Xmm>(i + 1); }

    void reset() {
        for (int& slot : slot_) slot = -1;
    }

    // The entry of slot n, or -1.
    int find(int n) {
        for (int i = 0; i < size; ++i) {
            if (slot_[i] == n) {
                last_use_[i] = ++clock_;
                return i;
            }
        }
        return -1;
    }
    bool full(int i) const { return full_[i]; }
    void set_full(int i, bool value) { full_[i] = value; }

    // An entry for slot n (free or least recently used); the caller fills it.
    int claim(int n) {
        int chosen = find(n);
        if (chosen >= 0) return chosen;
        chosen = 0;
        for (int i = 0; i < size; ++i) {
            if (slot_[i] < 0) {
                chosen = i;
                break;
            }
            if (last_use_[i] < last_use_[chosen]) chosen = i;
        }
        slot_[chosen] = n;
        last_use_[chosen] = ++clock_;
        return chosen;
    }

    void drop_slot(int n) {
        for (int& slot : slot_) {
            if (slot == n) slot = -1;
        }
    }

private:
    int slot_[size] = {-1, -1, -1, -1, -1, -1};
    bool full_[size] = {};
    uint32_t last_use_[size] = {};
    uint32_t clock_ = 0;
};

}  // namespace Vrc
