// STAND-IN; see vrc_stand_in.h. Nothing decodes mod code yet, so there is
// nothing to switch off.
#include "libvrt/src/stand_ins/vrc_stand_in.h"

namespace Vrc {

__attribute__((weak)) void disable_pseudo_instructions() {}

}  // namespace Vrc
