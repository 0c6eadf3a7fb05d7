// A seeded mutation loop over display lists from the builder: flipped bits,
// swapped opcodes, perturbed addresses, limits, segments and objects. Every
// outcome must be a consistent DrawList or a std::runtime_error whose text is
// one of the interpreter's messages, with the program-counter suffix exactly
// where the message carries one. Every accepted list is rendered on the
// calling thread and with a pool of helpers: both give the same bytes, or
// the same renderer refusal. The image is one allocation of exactly 8 MiB,
// so the address sanitizer catches any read beyond guest memory.
//
// VORN_FUZZ_SECONDS sets the duration (default 1.5), VORN_FUZZ_SEED the seed
// (default: a random one, printed on failure).
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "gfx/tests/support/fuzz_scenes.h"

namespace vorn::gfx::test {
namespace {

const std::vector<std::string> suffixed_messages{
    "Misaligned display-list PC",
    "RDRAM range exceeds snapshot",
    "Display-list instruction budget exceeded",
    "Unobserved MOVEWORD",
    "Invalid segment index",
    "Display-list stack exceeds 32",
    "Invalid DL push flag",
    "Unsupported GBI operation",
    "Invalid othermode mask",
    "Missing rectangle half packets",
    "Unobserved cycle mode",
    "Unobserved fractional rectangle edges",
    "Unsupported or unset color target",
    "Interlaced RDP scissor requires new evidence",
    "Rectangle budget exceeded",
    "Unobserved S2DEX object texture type",
    "Invalid S2DEX texture state id",
    "Unsupported RDP operation",
    "Invalid segmented address",
    "Segment address overflow",
    "Unsupported S2DEX background format/size",
    "Invalid S2DEX background dimensions",
    "Unobserved background load method",
    "Unobserved background flip flags",
    "Unobserved background imageYorig phase",
    "Unobserved fractional S2DEX frame edges",
    "Zero background scale",
    "Owned texture payload exceeds 64 MiB",
    "Texture load depends on earlier framebuffer writes (D-019)",
    "Reversed LOADTILE limits",
    "LOADTILE source exceeds snapshot",
    "Reversed LOADTLUT limits",
    "Multi-row LOADTLUT crashes the RDP pipeline",
    "LOADTLUT exceeds 256 entries",
};

const std::vector<std::string> plain_messages{
    "Invalid LOADTILE bounds",      "LOADTILE exceeds budget",           "Invalid TLUT load",
    "Texture read outside RDRAM",   "Unsupported texture format/size",   "CI texture needs RGBA16/IA16 TLUT",
    "TLUT index exceeds 256",       "Invalid CI background TLUT",
};

// What rendering may refuse (plain messages).
const std::vector<std::string> renderer_messages{
    "Invalid DrawList texture reference",
    "Only observed 1-cycle/COPY is implemented",
    "Depth comparison/update needs new evidence",
    "Reversed SETTILESIZE limits need new evidence",
    "Raster height exceeds budget",
    "COPY alpha compare needs a 16-bit texel or CI TLUT entry",
    "Combiner depends on unimplemented combined input",
    "Combiner depends on unimplemented key center/K4 input",
    "Combiner depends on unimplemented key scale/combined alpha/LOD/K5 input",
    "Combiner depends on unimplemented noise input",
    "Unimplemented alpha LOD/combined input",
    "Dithered alpha compare requires deterministic noise state",
    "Framebuffer write outside RDRAM",
    "Noise RGB dither is unsupported",
    "Unsupported texture format/size",
    "CI texture needs RGBA16/IA16 TLUT",
    "TLUT index exceeds 256",
};

// Empty when the text is one of the interpreter's messages in its form.
std::string check_refusal(const std::string& text) {
    static const std::regex suffix(" at PC 0x[0-9a-f]+ words [0-9a-f]+ [0-9a-f]+$");
    std::smatch match;
    if (std::regex_search(text, match, suffix)) {
        const std::string message = text.substr(0, static_cast<size_t>(match.position(0)));
        for (const std::string& known : suffixed_messages) {
            if (message == known) {
                return "";
            }
        }
        return "unknown suffixed refusal: " + text;
    }
    for (const std::string& known : plain_messages) {
        if (text == known) {
            return "";
        }
    }
    return "unknown refusal: " + text;
}

// Empty when the list keeps the draw list's invariants.
std::string check_list(const DrawList& list) {
    if (list.rdram.size() != rdram_image_bytes) {
        return "image size";
    }
    if (list.notes.size() != 1 || list.notes[0] != fidelity_note) {
        return "notes";
    }
    if (list.rects.size() > 100000) {
        return "rectangle budget";
    }
    for (const DrawRect& rect : list.rects) {
        if (rect.texture >= list.textures.size() || rect.scissor_field != 0 || rect.target.width < 1 ||
            rect.target.width > 1024 || rect.target.size != 2 || rect.target.format != 0) {
            return "rectangle at pc " + std::to_string(rect.pc);
        }
    }
    for (const DrawTexture& texture : list.textures) {
        if (texture.owned != (texture.payload.size() == uint64_t{texture.width} * texture.height)) {
            return "texture payload";
        }
    }
    return "";
}

std::string check_renderer_message(const std::string& text) {
    for (const std::string& known : renderer_messages) {
        if (text == known) {
            return "";
        }
    }
    return "unknown renderer refusal: " + text;
}

// The render's outcome: its bytes and ranges, or its refusal.
struct Rendered {
    std::string refusal;
    RenderOutput output;
};

Rendered render(const DrawList& list, RasterPool* pool) {
    Rendered result;
    try {
        result.output = render_software(list, {}, pool);
    } catch (const std::runtime_error& error) {
        result.refusal = error.what();
    }
    return result;
}

// Empty when a render into a target still holding other bytes (a reused
// buffer) writes the same ranges with the same bytes as one into a copy of
// the image.
std::string check_reused_target(const DrawList& list, RasterPool& pool, const RenderOutput& expected) {
    const RenderOutput reused = render_software(list, {}, &pool, std::vector<uint8_t>(list.rdram.size(), 0xA5));
    if (reused.writes != expected.writes || reused.pixels_written != expected.pixels_written) {
        return "a reused target changes the written ranges";
    }
    for (const WriteRange& range : expected.writes) {
        const auto from = static_cast<std::ptrdiff_t>(range.offset);
        const auto to = from + static_cast<std::ptrdiff_t>(range.length);
        if (!std::equal(reused.rdram.begin() + from, reused.rdram.begin() + to, expected.rdram.begin() + from)) {
            return "a reused target leaks into the written bytes";
        }
    }
    return "";
}

// Empty when the list renders alike with and without a pool, or is refused
// alike with one of the renderer's messages, and alike into a reused target.
std::string check_rendering(const DrawList& list, RasterPool& pool) {
    const Rendered alone = render(list, nullptr);
    if (alone.refusal.empty()) {
        if (std::string problem = check_reused_target(list, pool, alone.output); !problem.empty()) {
            return problem;
        }
    }
    if (band_count(list, pool.helpers()) == 1) {
        return alone.refusal.empty() ? "" : check_renderer_message(alone.refusal);
    }
    const Rendered banded = render(list, &pool);
    if (alone.refusal != banded.refusal) {
        return "refusals differ: \"" + alone.refusal + "\" alone, \"" + banded.refusal + "\" in bands";
    }
    if (!alone.refusal.empty()) {
        return check_renderer_message(alone.refusal);
    }
    if (alone.output.rdram != banded.output.rdram || alone.output.pixels_written != banded.output.pixels_written ||
        alone.output.writes != banded.output.writes) {
        return "band rendering differs";
    }
    return "";
}

double fuzz_seconds() {
    const char* text = std::getenv("VORN_FUZZ_SECONDS");
    return text != nullptr ? std::atof(text) : 1.5;
}

uint64_t fuzz_seed() {
    const char* text = std::getenv("VORN_FUZZ_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 0) : std::random_device{}();
}

TEST(DisplayListFuzz, EveryOutcomeIsAListOrAKnownRefusal) {
    // Every run copies the 8 MiB image a few times: keep freed images in the
    // heap rather than mapping new pages for each.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const uint64_t seed = fuzz_seed();
    SCOPED_TRACE("VORN_FUZZ_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    FuzzScenes scenes;
    RasterPool pool(3);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzz_seconds());
    uint64_t runs = 0;
    uint64_t accepted = 0;
    uint64_t rendered = 0;
    while (runs == 0 || std::chrono::steady_clock::now() < deadline) {
        FuzzScene& scene = scenes.pick(random);
        const std::string mutations = scene.mutate(random);
        std::string problem;
        try {
            const DrawList list = scene.interpret();
            problem = check_list(list);
            if (problem.empty()) {
                problem = check_rendering(list, pool);
                rendered += problem.empty() && band_count(list, pool.helpers()) > 1;
            }
            ++accepted;
        } catch (const std::runtime_error& error) {
            problem = check_refusal(error.what());
        }
        ASSERT_EQ(problem, "") << "run " << runs << ", mutations: " << mutations;
        scene.restore();
        ++runs;
    }
    std::printf("VORN display-list fuzz: %llu runs, %llu accepted, %llu drawn in bands\n",
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(accepted),
                static_cast<unsigned long long>(rendered));
}

}  // namespace
}  // namespace vorn::gfx::test
