// The process's one audio output, shared by the namespace's functions and
// the device control.
#pragma once

#include "audio/output.h"

namespace vorn::audio {

Output& program_output();

}  // namespace vorn::audio
