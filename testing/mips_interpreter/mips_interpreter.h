// A reference interpreter for the R4300 integer, FPU and branch instructions
// that recompiled code handles. It is written from the architecture, with the
// project's deliberate choices where recompiled code departs from hardware:
//   - floating-point compares ignore the "unordered" bit (a NaN never makes a
//     compare true);
//   - round.w/round.l round halfway cases away from zero;
//   - division by zero gives lo = (dividend < 0 ? 1 : -1), hi = dividend, and
//     INT64_MIN / -1 in ddiv gives lo = INT64_MIN, hi = 0 (no trap);
//   - add/addi/dadd/daddi/sub/dsub never trap on overflow.
// The FPU runs in FR=0 mode: a double lives in an even/odd register pair, the
// odd register holding the high word.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mips_ref {

// Guest memory as big-endian bytes covering [base, base + size).
class Memory {
public:
    Memory(uint32_t base, uint32_t size) : base_(base), bytes_(size, 0) {}

    uint32_t base() const { return base_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    bool contains(uint32_t address, uint32_t length) const;

    uint8_t read8(uint32_t address) const;
    uint16_t read16(uint32_t address) const;
    uint32_t read32(uint32_t address) const;
    uint64_t read64(uint32_t address) const;
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    void write32(uint32_t address, uint32_t value);
    void write64(uint32_t address, uint64_t value);
    void load(uint32_t address, const std::vector<uint8_t>& bytes);

private:
    uint8_t* at(uint32_t address, uint32_t length, uint32_t alignment);
    const uint8_t* at(uint32_t address, uint32_t length, uint32_t alignment) const;

    uint32_t base_;
    std::vector<uint8_t> bytes_;
};

// An instruction the interpreter cannot run, an address error or a runaway
// program.
class Fault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CpuState {
    uint64_t gpr[32] = {};
    uint64_t hi = 0;
    uint64_t lo = 0;
    uint32_t fpr[32] = {};  // FR=0: 32 single-precision words
    uint32_t fcr31 = 0;     // bit 23 is the compare condition
    uint32_t pc = 0;

    bool condition() const { return (fcr31 >> 23) & 1; }
    uint64_t fpr_pair(int even) const { return uint64_t{fpr[even + 1]} << 32 | fpr[even]; }
};

class Interpreter {
public:
    explicit Interpreter(Memory& memory) : memory_(memory) {}

    CpuState& state() { return state_; }
    const CpuState& state() const { return state_; }
    uint64_t executed() const { return executed_; }

    // Calls the function at entry: sets ra to a return address outside any
    // code and runs until control comes back to it. Throws Fault.
    void call(uint32_t entry, uint64_t max_instructions = 100'000'000);

    // Runs one instruction (with its delay slot when it is a jump or branch).
    void step();

    static constexpr uint32_t return_address = 0xFFFFFFF0u;

private:
    void execute(uint32_t address, bool in_delay_slot);
    void run_delay_slot(uint32_t address);
    void execute_special(uint32_t word, uint32_t address);
    void execute_regimm(uint32_t word, uint32_t address);
    void execute_cop1(uint32_t word, uint32_t address);
    void execute_fpu_single(uint32_t word);
    void execute_fpu_double(uint32_t word);
    void execute_fpu_fixed(uint32_t word, bool is_long);
    void execute_load_store(uint32_t word);
    void branch(bool taken, uint32_t address, uint32_t target, bool likely);
    void jump(uint32_t address, uint32_t target);
    int64_t to_integer(double value, int mode, bool is_long) const;
    bool convert_to_fixed(uint32_t funct, uint32_t fd, double value);

    void set_gpr(uint32_t r, uint64_t value) {
        if (r != 0) state_.gpr[r] = value;
    }
    float fpr_single(uint32_t r) const;
    void set_fpr_single(uint32_t r, float value);
    double fpr_double(uint32_t r) const;
    void set_fpr_double(uint32_t r, double value);
    void set_fpr_pair(uint32_t r, uint64_t value);
    void set_condition(bool value);

    Memory& memory_;
    CpuState state_;
    uint64_t executed_ = 0;
    uint32_t next_pc_ = 0;
};

}  // namespace mips_ref
