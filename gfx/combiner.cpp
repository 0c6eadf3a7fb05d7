/*
 * Decodes the combine command into sixteen inputs, four for each of red, green, blue and alpha,
 * and evaluates them for a texel when some input is unimplemented. The constructor resolves every
 * selector code once and bakes the primitive and environment colours in as constants, so a changed
 * colour needs a new Combiner. With no refusal among the inputs, combine in the header does the
 * arithmetic inline; otherwise combine_lazily works through the channels in a fixed order and
 * throws the first refusal it meets.
 */
#include "gfx/combiner.h"

#include <algorithm>
#include <stdexcept>

namespace vorn::gfx {

namespace {

const char* const combined_input = "Combiner depends on unimplemented combined input";
const char* const key_center = "Combiner depends on unimplemented key center/K4 input";
const char* const key_scale = "Combiner depends on unimplemented key scale/combined alpha/LOD/K5 input";
const char* const noise = "Combiner depends on unimplemented noise input";
const char* const alpha_refusal = "Unimplemented alpha LOD/combined input";

enum class Slot { a, b, c, d };

// Index 4 picks the zero at the end of the values array, so evaluation yields the constant alone.
CombinerInput constant(int32_t value) { return {value, 4, nullptr}; }
CombinerInput texel(int channel) { return {0, static_cast<uint8_t>(channel), nullptr}; }
// Only the pointer is stored, so the message must outlive the Combiner, as the literals above do.
CombinerInput refused(const char* message) { return {0, 4, message}; }

int32_t channel_of(const Rgba& colour, int channel) {
    switch (channel) {
    case 0:
        return colour.r;
    case 1:
        return colour.g;
    case 2:
        return colour.b;
    default:
        return colour.a;
    }
}

// A colour input for channel `ch` (0 to 2).
CombinerInput colour_input(Slot slot, uint32_t code, int ch, const Rgba& prim, const Rgba& env) {
    switch (code) {
    case 0:
        return refused(combined_input);
    case 1:
    case 2:
        return texel(ch);
    case 3:
        return constant(channel_of(prim, ch));
    case 4:
        return constant(0);  // shade: rectangles have none
    case 5:
        return constant(channel_of(env, ch));
    case 6:
        if (slot == Slot::b) {
            return refused(key_center);
        }
        // The product is divided by 256 at the end, so 256 acts as exactly one, which 255 would
        // miss.
        return slot == Slot::c ? refused(key_scale) : constant(256);
    case 7:
        if (slot == Slot::a) {
            return refused(noise);
        }
        if (slot == Slot::b) {
            return refused(key_center);
        }
        return slot == Slot::c ? refused(key_scale) : constant(0);
    default:
        break;
    }
    // Codes from 8 upwards select something only for C, whose field has five bits; A and B reach 8
    // to 15 and get zero.
    if (slot != Slot::c) {
        return constant(0);
    }
    switch (code) {
    case 8:
    case 9:
        return texel(3);
    case 10:
        return constant(prim.a);
    case 12:
        return constant(env.a);
    case 13:
    case 14:
    case 15:
        return refused(key_scale);
    default:
        return constant(0);
    }
}

CombinerInput alpha_input(Slot slot, uint32_t code, const Rgba& prim, const Rgba& env) {
    switch (code) {
    case 0:
        return refused(alpha_refusal);
    case 1:
    case 2:
        return texel(3);
    case 3:
        return constant(prim.a);
    case 5:
        return constant(env.a);
    case 6:
        return slot == Slot::c ? refused(alpha_refusal) : constant(256);
    default:
        return constant(0);
    }
}

int32_t evaluate(const CombinerInput& input, const std::array<int32_t, 5>& values) {
    if (input.refusal != nullptr) {
        throw std::runtime_error(input.refusal);
    }
    return input.constant + values[input.index];
}

}  // namespace

Combiner::Combiner(uint64_t combine, const Rgba& prim, const Rgba& env) {
    const auto w0 = static_cast<uint32_t>(combine >> 32);
    const auto w1 = static_cast<uint32_t>(combine);
    // For primitive_combine this gives a = 15, b = 15, c = 31 and d = 3: A, B and C are zero and D
    // is the primitive colour, so the texel has no influence.
    const uint32_t a = (w0 >> 5) & 0xF, b = (w1 >> 24) & 0xF, c = w0 & 0x1F, d = (w1 >> 6) & 7;
    for (int ch = 0; ch < 3; ++ch) {
        channels_[static_cast<size_t>(ch)] = {colour_input(Slot::a, a, ch, prim, env),
                                              colour_input(Slot::b, b, ch, prim, env),
                                              colour_input(Slot::c, c, ch, prim, env),
                                              colour_input(Slot::d, d, ch, prim, env)};
    }
    if (c == 0) {
        colour_refusal_ = combined_input;
    }
    channels_[3] = {alpha_input(Slot::a, (w1 >> 21) & 7, prim, env), alpha_input(Slot::b, (w1 >> 3) & 7, prim, env),
                    alpha_input(Slot::c, (w1 >> 18) & 7, prim, env), alpha_input(Slot::d, w1 & 7, prim, env)};
    may_refuse_ = colour_refusal_ != nullptr;
    for (const Channel& ch : channels_) {
        // One refused input sends every texel down the lazy path, even where a zero factor then
        // skips that input.
        for (const CombinerInput* input : {&ch.a, &ch.b, &ch.c, &ch.d}) {
            may_refuse_ = may_refuse_ || input->refusal != nullptr;
        }
    }
}

// Evaluates C first, then only what a non-zero factor needs: D, B, A.
int32_t Combiner::lazy_channel(const Channel& ch, const std::array<int32_t, 5>& values) const {
    const int32_t c = evaluate(ch.c, values);
    // A zero factor cancels A - B, so a refused A or B must not throw here.
    if (c == 0) {
        return std::clamp(evaluate(ch.d, values), 0, 255);
    }
    const int32_t d = evaluate(ch.d, values);
    const int32_t b = evaluate(ch.b, values);
    const int32_t a = evaluate(ch.a, values);
    // Adding 128 rounds to nearest: A = 255, B = 0, C = 128, D = 0 gives 32768 >> 8 = 128, where
    // 32640 >> 8 would give 127.
    return std::clamp(((a - b) * c + d * 256 + 128) >> 8, 0, 255);
}

Rgba Combiner::combine_lazily(const Rgba& texel) const {
    if (colour_refusal_ != nullptr) {
        throw std::runtime_error(colour_refusal_);
    }
    const std::array<int32_t, 5> values{texel.r, texel.g, texel.b, texel.a, 0};
    // Braced initialisers run left to right, so a refusal in red is thrown before one in alpha.
    return {lazy_channel(channels_[0], values), lazy_channel(channels_[1], values), lazy_channel(channels_[2], values),
            lazy_channel(channels_[3], values)};
}

}  // namespace vorn::gfx
