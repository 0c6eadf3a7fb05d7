// The graphics and audio output as the session sees them: the draw-list
// records, the display-list interpreter and the software renderer with its
// raster pool from the graphics library; the audio output, which is not in
// the tree yet, from its stand-in in testing/. This header is the one place
// that names them.
#pragma once

#include "gfx/display_list_interpreter.h"
#include "gfx/draw_list.h"
#include "gfx/raster_pool.h"
#include "gfx/render_software.h"
#include "testing/audio_stand_ins/audio_output.h"
