// The graphics and audio output as the session sees them. Those libraries
// are not in the tree yet; the stand-ins in testing/ carry their interfaces
// until they arrive, and this header is the one place that names them.
#pragma once

#include "audio/audio.h"
#include "testing/gfx_stand_ins/graphics_output.h"
