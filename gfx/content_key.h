// The 64-bit content key of a texture, by which the interpreter finds a
// texture it already holds. Equal textures have equal keys; a key match is
// only a candidate, confirmed by comparing the contents.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx/draw_list.h"

namespace vorn::gfx {

// Calls `service` (when not null) before TMEM bytes 0, 512, 1024, ... and
// before payload texels 0, 256, 512, ...
uint64_t content_key(const DrawTexture& texture, const std::function<void()>* service);

// The same key, remembered for the last few textures backed by texture
// memory: a running game samples the same texture memory frame after frame,
// and comparing 4 KiB costs far less than keying it. A remembered key is
// found without calling `service`.
uint64_t remembered_content_key(const DrawTexture& texture, const std::function<void()>* service);

// Whether two textures have the same contents (everything but the key).
bool same_contents(const DrawTexture& a, const DrawTexture& b);

}  // namespace vorn::gfx
