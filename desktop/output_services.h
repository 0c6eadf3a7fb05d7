// The graphics and audio output as the session sees them: the draw-list
// records and the display-list interpreter from the graphics library; the
// software renderer and the audio output, which are not in the tree yet,
// from the stand-ins in testing/. This header is the one place that names
// them.
#pragma once

#include "gfx/display_list_interpreter.h"
#include "gfx/draw_list.h"
#include "testing/audio_stand_ins/audio_output.h"
#include "testing/gfx_stand_ins/graphics_output.h"
