// The touch controller's start-up and layout saving over a real layout file:
// which layout and notice each stored file gives, when the on-screen
// controller shows, what a save writes and how a failed save is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "shell/layout_json.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using testing::TouchRig;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Compared for equality with the notice start() shows, so it must match that text to the letter.
constexpr const char* load_notice = "Layout could not be loaded; using defaults";

// A missing path, or one that is not a regular file, gives nullopt, while an empty file gives an
// empty string. The two stay distinct, so a result compares directly with Case::file. Binary mode
// keeps line endings from being translated.
std::optional<std::string> file_bytes(const fs::path& path) {
    if (!fs::is_regular_file(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TouchStart, StoredFilesGiveTheirLayoutOrTheDefaultsWithANotice) {
    // The notice and the backup vary separately: a version 2 file loads as the defaults without an
    // exception, so no notice appears, yet its bytes are still copied to ".bak".
    struct Case {
        const char* name;
        std::optional<std::string> file;  // absent: no file
        bool notice;
        bool backup;  // the file is kept as ".bak" before a save can replace it
        double a_size;  // of the loaded layout
    };
    // Taken from the same factory start() falls back to, so the table follows a change of the
    // defaults. In the rejected rows that store 0.2, this value shows that nothing of the file was
    // used.
    const double default_size = input::make_touch_layout(nullptr).at("a").size;
    const Case cases[] = {
        {"no file", std::nullopt, false, false, default_size},
        {"a version 1 layout", R"({"version": 1, "controls": {"a": {"size": 0.2}}})", false, false, 0.2},
        {"not JSON", "{\"version\": 1,", true, true, default_size},
        {"an empty file", "", true, true, default_size},
        {"the version as text", R"({"version": "1", "controls": {"a": {"size": 0.2}}})", true, true, default_size},
        {"a future version", R"({"version": 2, "controls": {"a": {"size": 0.2}}})", false, true, default_size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchRig rig;
        if (c.file) rig.folder.write(testing::layout_file_name, *c.file);
        rig.model.pad.layout.at("a").size = 0.25;  // whatever was there before is replaced
        ASSERT_NO_THROW(rig.touch.start());
        EXPECT_EQ(rig.model.pad.layout.at("a").size, c.a_size);
        EXPECT_EQ(rig.touch.notice, c.notice ? load_notice : "");
        // The time is set even when the notice is empty, since start() calls show_notice on both
        // paths.
        EXPECT_EQ(rig.touch.notice_seconds, 5.0);
        EXPECT_EQ(file_bytes(rig.layout_path()), c.file) << "start never rewrites the file";
        EXPECT_EQ(file_bytes(rig.layout_path().string() + ".bak"), c.backup ? c.file : std::nullopt);
        EXPECT_TRUE(rig.native.debug_lines.empty() && rig.native.warning_lines.empty()) << "nothing is logged";
        EXPECT_EQ(rig.touch.items.size(), 70u);
    }
}

TEST(TouchStart, TheOnScreenControllerShowsOnlyForTouchPadOneWithoutAProbe) {
    struct Case {
        const char* settings;
        bool visible;
    };
    // Both conditions must hold: the switch reads as on, which 1 and 1.0 do but 2 and "yes" do
    // not, and the probe text is empty. A probe key with no value therefore counts as no probe.
    const Case cases[] = {
        {"", false},
        {"vorn.touch_pad=1", true},
        {"vorn.touch_pad=1.0", true},
        {"vorn.touch_pad=0", false},
        {"vorn.touch_pad=2", false},
        {"vorn.touch_pad=yes", false},
        {"vorn.touch_pad=1\nvorn.gpu_probe=cases.json", false},
        {"vorn.touch_pad=1\nvorn.gpu_probe=", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        TouchRig rig(c.settings);
        // Starts from the opposite value, so a start() that left the flag alone would fail every
        // row.
        rig.model.pad.visible = !c.visible;
        rig.touch.start();
        EXPECT_EQ(rig.model.pad.visible, c.visible);
    }
}

// Depends on build_hud clearing the list and its index maps first. Otherwise the second start
// would leave 140 items and 12 panel pairs, while the maps would still count 15 and 5, because
// emplace skips names already present, and would point at the old items.
TEST(TouchStart, ASecondStartRebuildsTheLayerWithoutGrowingIt) {
    TouchRig rig;
    rig.touch.start();
    rig.touch.start();
    EXPECT_EQ(rig.touch.items.size(), 70u);
    EXPECT_EQ(rig.touch.control_items.size(), 15u);
    EXPECT_EQ(rig.touch.panel_items.size(), 6u);
    EXPECT_EQ(rig.touch.mark_items.size(), 5u);
}

TEST(TouchStart, SaveWritesTheLayoutAndReportsIt) {
    TouchRig rig;
    rig.touch.start();
    rig.model.pad.layout.at("b").x = 0.5;
    EXPECT_TRUE(rig.touch.save_layout());
    EXPECT_EQ(rig.touch.notice, "Touch layout saved");
    EXPECT_EQ(rig.touch.notice_seconds, 5.0);
    // Exactly one line, since start() logs nothing: the notice text behind the "VORN " prefix.
    EXPECT_THAT(rig.native.debug_lines, ElementsAre("VORN Touch layout saved"));
    EXPECT_TRUE(rig.native.warning_lines.empty());
    // A second store on the same path makes the comparison go through the file and not through
    // anything the first store holds. Every value must survive the trip to JSON and back exactly.
    FileLayoutStore reader(rig.layout_path());
    EXPECT_EQ(layout_from_json(reader.load()), rig.model.pad.layout);
}

TEST(TouchStart, AFailedSaveShowsAndLogsTheStoresReasonAndKeepsTheLayout) {
    TouchRig rig;
    rig.touch.start();
    // The storage folder's place is taken by a file, so no folder can be made.
    const fs::path blocker = rig.folder.write("blocker", "");
    FileLayoutStore failing(blocker / testing::layout_file_name);
    // Swapped in after start(), so the load used the rig's own store and only the save fails. The
    // controller keeps a plain pointer, so this store must live until the save is done.
    rig.touch.store = &failing;
    rig.model.pad.layout.at("b").x = 0.5;
    const input::TouchLayout before = rig.model.pad.layout;

    EXPECT_FALSE(rig.touch.save_layout());
    const std::string lead = "Could not save the touch layout to " + (blocker / testing::layout_file_name).string() + ": ";
    EXPECT_THAT(rig.touch.notice, StartsWith(lead));
    // Only the fixed lead and the presence of something after it are checked, which leaves the
    // wording of the reason open.
    EXPECT_GT(rig.touch.notice.size(), lead.size()) << "the reason follows";
    EXPECT_EQ(rig.touch.notice_seconds, 5.0);
    EXPECT_THAT(rig.native.warning_lines, ElementsAre("VORN " + rig.touch.notice));
    EXPECT_TRUE(rig.native.debug_lines.empty());
    EXPECT_EQ(rig.model.pad.layout, before);
}

// The ".bak" copy is what makes replacing an unusable layout safe: when it
// cannot be written, the file stays as it is through every save, and each
// save warns, naming the file.
TEST(TouchStart, WithoutABackupCopyAnUnusableLayoutIsKeptAndTheSaveWarns) {
    // One file that fails to parse and one that loads as the defaults without an exception: the
    // save must refuse to replace either.
    for (const std::string& unusable : {std::string("{\"version\": 1,"),
                                        std::string(R"({"version": 2, "controls": {"a": {"size": 0.2}}})")}) {
        SCOPED_TRACE(unusable);
        TouchRig rig;
        rig.folder.write(testing::layout_file_name, unusable);
        // A folder with something in it in the backup's place: no copy can be put there.
        fs::create_directories(rig.layout_path().string() + ".bak/kept");
        rig.touch.start();
        // The second round shows that a refused save does not lift the protection for the next
        // one.
        for (int save = 0; save < 2; ++save) {
            EXPECT_FALSE(rig.touch.save_layout());
            EXPECT_THAT(rig.touch.notice, HasSubstr("Could not save the touch layout to " + rig.layout_path().string() +
                                                    ": the file there is kept as it is"));
            // One warning per save and none from start(), even though the copy already failed
            // there. ASSERT ends the test on a mismatch, so back() is never called on an empty
            // list.
            ASSERT_EQ(rig.native.warning_lines.size(), save + 1u);
            EXPECT_THAT(rig.native.warning_lines.back(), HasSubstr(rig.layout_path().string()));
        }
        EXPECT_EQ(file_bytes(rig.layout_path()), unusable);
    }
}

TEST(TouchStart, StopReleasesThePadAndResetsTheGestures) {
    TouchRig rig("vorn.touch_pad=1");
    rig.touch.start();
    // The state is set directly, without playing events, so the test rests on stop() alone:
    // release_all empties the touches and holds, and the gesture reset closes the panel and drops
    // the last target.
    rig.model.pad.touches["1"] = input::TouchContact{"a", 864, 158};
    rig.model.pad.hold_until["a"] = 10;
    rig.model.gestures.panel_open = true;
    rig.model.gestures.last_target = input::LastTarget{1, 2, input::source_mouse, nullptr};
    rig.touch.stop();
    EXPECT_TRUE(rig.model.pad.touches.empty());
    EXPECT_TRUE(rig.model.pad.hold_until.empty());
    EXPECT_FALSE(rig.model.gestures.panel_open);
    EXPECT_FALSE(rig.model.gestures.last_target);
}

}  // namespace
}  // namespace vorn::shell
