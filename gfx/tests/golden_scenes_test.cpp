// The golden scenes rendered on the calling thread and compared exactly with
// their PNG images (VORN_UPDATE_GOLDENS=1 writes them for review).
#include <gtest/gtest.h>

#include <filesystem>

#include "gfx/tests/support/golden_scenes.h"
#include "testing/build_paths.h"
#include "testing/golden_images/golden_image.h"

namespace vorn::gfx::test {
namespace {

namespace golden = vorn::testing::golden;

// Each scene is drawn into a fresh Scene, cut to the width and height it declares and compared
// with the PNG of its own name. The expected images lie in the source tree, while the folder
// handed over for failures lies in the build tree.
const std::filesystem::path golden_folder = std::filesystem::path(vorn::build_paths::test_source_dir()) / "golden";
const std::filesystem::path failures = std::filesystem::path(vorn::build_paths::binary_dir()) / "golden-failures";

class GoldenScenes : public ::testing::TestWithParam<GoldenScene> {};

TEST_P(GoldenScenes, MatchTheirImages) {
    const GoldenScene& golden_scene = GetParam();
    Scene scene;
    golden_scene.build(scene);
    const RenderOutput output = scene.render();
    const golden::Image image{golden_scene.width, golden_scene.height, scene_pixels(golden_scene, output)};
    EXPECT_EQ(golden::compare_with_golden(golden_folder / (std::string(golden_scene.name) + ".png"), image, failures),
              "");
}

// The scene name becomes both the test's name and the PNG's file name, so it must be unique and
// keep to the characters googletest accepts; renaming a scene means renaming its image.
INSTANTIATE_TEST_SUITE_P(Scenes, GoldenScenes, ::testing::ValuesIn(golden_scenes()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn::gfx::test
