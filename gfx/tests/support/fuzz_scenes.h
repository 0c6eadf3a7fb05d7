// The display lists the fuzz loop mutates: a copy-mode scene (palettes,
// colour-indexed and 16-bit textures, calls and segments, objects) and a
// one-cycle scene (filtered and wrapped textures, the combiner's colours,
// backgrounds). Each keeps the regions it mutates so they can be restored.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gfx/tests/support/scene.h"

namespace vorn::gfx::test {

class FuzzScene {
public:
    FuzzScene() = default;
    FuzzScene(const FuzzScene&) = delete;
    FuzzScene& operator=(const FuzzScene&) = delete;

    // Records the regions that mutations may change; the list must be accepted as it is.
    void seal();
    // Applies one to four random mutations and describes them.
    std::string mutate(std::mt19937_64& random);
    void restore();
    DrawList interpret() const { return scene.interpret(); }

    Scene scene;

private:
    struct Region {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };
    uint32_t random_command(std::mt19937_64& random) const;
    std::vector<Region> regions_;
    std::vector<uint32_t> commands_;  // addresses of the commands written
};

class FuzzScenes {
public:
    FuzzScenes();
    FuzzScene& pick(std::mt19937_64& random);

private:
    FuzzScene copy_mode_;
    FuzzScene one_cycle_;
};

}  // namespace vorn::gfx::test
