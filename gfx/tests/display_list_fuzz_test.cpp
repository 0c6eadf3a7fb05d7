// A seeded mutation loop over display lists from the builder: flipped bits,
// swapped opcodes, perturbed addresses, limits, segments and objects. Every
// outcome must be a consistent DrawList or a std::runtime_error whose text is
// one of the interpreter's messages, with the program-counter suffix exactly
// where the message carries one. The image is one allocation of exactly
// 8 MiB, so the address sanitizer catches any read beyond guest memory.
//
// VORN_FUZZ_SECONDS sets the duration (default 1.5), VORN_FUZZ_SEED the seed
// (default: a random one, printed on failure).
#include <gtest/gtest.h>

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

double fuzz_seconds() {
    const char* text = std::getenv("VORN_FUZZ_SECONDS");
    return text != nullptr ? std::atof(text) : 1.5;
}

uint64_t fuzz_seed() {
    const char* text = std::getenv("VORN_FUZZ_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 0) : std::random_device{}();
}

TEST(DisplayListFuzz, EveryOutcomeIsAListOrAKnownRefusal) {
    const uint64_t seed = fuzz_seed();
    SCOPED_TRACE("VORN_FUZZ_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    FuzzScenes scenes;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzz_seconds());
    uint64_t runs = 0;
    uint64_t accepted = 0;
    while (runs == 0 || std::chrono::steady_clock::now() < deadline) {
        FuzzScene& scene = scenes.pick(random);
        const std::string mutations = scene.mutate(random);
        std::string problem;
        try {
            const DrawList list = scene.interpret();
            problem = check_list(list);
            ++accepted;
        } catch (const std::runtime_error& error) {
            problem = check_refusal(error.what());
        }
        ASSERT_EQ(problem, "") << "run " << runs << ", mutations: " << mutations;
        scene.restore();
        ++runs;
    }
    std::printf("VORN display-list fuzz: %llu runs, %llu accepted\n", static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(accepted));
}

}  // namespace
}  // namespace vorn::gfx::test
