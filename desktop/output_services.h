// The graphics and audio output as the session sees them: the draw-list
// records, the display-list interpreter and the software renderer with its
// raster pool from the graphics library, and the audio output. This header is
// the one place that names them.
#pragma once

#include "audio/audio.h"
#include "gfx/display_list_interpreter.h"
#include "gfx/draw_list.h"
#include "gfx/raster_pool.h"
#include "gfx/render_software.h"
