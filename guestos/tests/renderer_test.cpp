/*
 * Checks the renderer helpers that need no graphics device: API names, startup error texts,
 * address conversion and the option words of the configuration. Most tests feed fixed inputs and
 * compare the results with a table. The renderer callbacks and the error callback are shared by
 * the whole process, so a test that depends on them sets them first, and the one that installs a
 * name callback clears it again. The last test runs in a child process, because a missing factory
 * ends the process.
 */
#include <gtest/gtest.h>

#include "guestos/renderer.h"
#include "support/events_test_support.h"

namespace {

using namespace guestos;
using renderer::GraphicsApi;
using renderer::SetupStatus;

TEST(RendererTest, GraphicsApiNames) {
    EXPECT_EQ(renderer::graphics_api_name(GraphicsApi::Auto), "Auto");
    EXPECT_EQ(renderer::graphics_api_name(GraphicsApi::D3D12), "D3D12");
    EXPECT_EQ(renderer::graphics_api_name(GraphicsApi::Vulkan), "Vulkan");
    EXPECT_EQ(renderer::graphics_api_name(GraphicsApi::Metal), "Metal");
    // A value outside the enumeration must still give a printable name.
    EXPECT_EQ(renderer::graphics_api_name(static_cast<GraphicsApi>(7)), "[Unknown graphics API]");
}

TEST(RendererTest, HostNamesTheApisWhenItWants) {
    renderer::RendererCallbacks callbacks;
    callbacks.get_graphics_api_name = [](GraphicsApi api) { return "api " + std::to_string(static_cast<int>(api)); };
    renderer::set_renderer_callbacks(callbacks);
    EXPECT_EQ(renderer::graphics_api_name(static_cast<GraphicsApi>(7)), "api 7");
    // Left installed, the callback would also answer for the named APIs and break the test of the
    // built-in names.
    renderer::set_renderer_callbacks({});
}

TEST(RendererTest, StartupErrorTexts) {
    const std::string hint = "\nPlease make sure your GPU drivers and your OS are up to date.";
    struct Case {
        uint32_t status;
        GraphicsApi api;
        // No value means there is nothing to show, as for status 0 and for 5, which lies past the
        // statuses with a text.
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {0, GraphicsApi::Vulkan, std::nullopt},
        {1, GraphicsApi::Vulkan, "Failed to load dynamic libraries. Make sure the DLLs are next to the vrt executable."},
        {2, GraphicsApi::Metal, "Metal is not supported on this platform. Please select a different graphics API."},
        {3, GraphicsApi::Vulkan, "Unable to initialize Vulkan." + hint},
        {4, GraphicsApi::D3D12, "Unable to find compatible graphics device." + hint},
        {5, GraphicsApi::Vulkan, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderer::startup_error_text(static_cast<SetupStatus>(c.status), c.api), c.text) << c.status;
    }
}

TEST(RendererTest, StartupErrorsAreReportedWithTheirPrefix) {
    // The recorder has to be installed before the report is made. Its log is never emptied, so the
    // comparison with a single entry needs a process without earlier errors.
    vorn::testing::record_runtime_errors();
    report_startup_error("Unable to initialize Vulkan.");
    EXPECT_EQ(vorn::testing::recorded_runtime_errors(),
              std::vector<std::string>{"An error has been encountered on startup: Unable to initialize Vulkan."});
}

TEST(RendererTest, VirtualToPhysical) {
    // From 0x80000000 to 0xBFFFFFFF the top three bits are dropped, so 0x80325800 becomes
    // 0x00325800. The neighbours 0x7FFFFFFF and 0xC0000000 must come back unchanged.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0xA4000000, 0x04000000}, {0x80000000, 0x00000000}, {0x80325800, 0x00325800}, {0xBFFFFFFF, 0x1FFFFFFF},
        {0x00001000, 0x00001000}, {0xC0000000, 0xC0000000}, {0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const auto& [address, physical] : cases) {
        EXPECT_EQ(virtual_to_physical(address), physical) << std::hex << address;
    }
}

TEST(RendererTest, GraphicsConfigRateModes) {
    renderer::GraphicsConfig config;
    config.options[renderer::GraphicsConfig::manual_rate_word] = 30;
    config.options[renderer::GraphicsConfig::rate_mode_word] = 2;
    EXPECT_EQ(config.rate_mode(), 2u);
    EXPECT_EQ(config.manual_rate(), 30u);
}

TEST(RendererDeathTest, MissingFactoryIsReportedAndEndsTheProcess) {
    renderer::set_renderer_callbacks({});
    EXPECT_EXIT(renderer::create_render_context(nullptr, {}, false), ::testing::ExitedWithCode(1),
                "mandatory render callback `create_render_context` was not registered(.|\n)*"
                "Function create_render_context");
}

}  // namespace
