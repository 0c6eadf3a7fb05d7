// STAND-IN for the one operation of the recompiler library that the runtime
// calls, until that library exists. Its definition is weak, so the real
// library's definition replaces it at link time; delete this pair then.
#pragma once

namespace Vrc {

// Switches off the decoder's pseudo-instruction forms so that later decoding
// of mod code yields plain instructions.
void disable_pseudo_instructions();

}  // namespace Vrc
