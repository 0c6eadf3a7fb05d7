// A reference interpreter for one MIPS function on the register context and
// guest memory, as the recompiled code models them: 64-bit GPRs with 32-bit
// results sign-extended, FPR views through the context (odd raw 32-bit views
// through f_odd), guest bytes at A ^ 3 and halfwords at A ^ 2. Control flow
// stays inside the function (branches, j, jr $ra), except jal to a function
// of the given context, which runs it on the same state and comes back (as
// recompiled calls do: $ra is not written, and hi, lo and the FPU condition
// are the callee's own, starting at zero).
#pragma once

#include <cstdint>
#include <string>

#include "Vrc/src/symbol_context.h"
#include "libvrt/vrt.h"

namespace live_test {

struct InterpreterResult {
    bool ok = true;
    std::string error;  // the instruction it could not run
    // A float operation met two NaN inputs. The native code returns the first
    // (quieted), as x86 does; C leaves the choice to its compiler.
    bool met_two_nans = false;
};

InterpreterResult interpret_function(const Vrc::Function& function, uint8_t* rdram, vrt_context& ctx,
                                     size_t max_steps = 100000, const Vrc::SymbolContext* context = nullptr);

}  // namespace live_test
