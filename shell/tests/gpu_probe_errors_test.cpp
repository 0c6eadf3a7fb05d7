// A GPU probe case that cannot be shown ends the probe at once: one error
// line naming the case, the probe disarmed, the session failed once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "setup/digest.h"
#include "shell/frame_scanout.h"
#include "shell/native.h"
#include "shell/tests/support/frame_scenes.h"
#include "shell/tests/support/scratch_folder.h"
#include "testing/display_lists/display_list_writer.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

// Drives the GPU probe through its whole path for one case: a RAM image on disk is checked and
// drawn by fetch_frame, then capture_gpu_probe reads the window back and writes the result files.
// ProbeRig builds a scene, its RAM file and a matching hash, and good_case describes them; each
// test spoils one part of that and looks at the log, the session's failure message and the probe's
// state. The session is one shared instance, so the rig resets it before use. Members are built in
// declaration order, which is why settings stands before native.
struct ProbeRig {
    ProbeRig() : scene(testing::make_scene(3, 0x200000)) {
        testing::reset_session(session);
        ram = (scratch.path() / "case.ram").string();
        testing::write_image(scene, ram);
        // The hash is taken from the image in memory, not from the file. A test that changes the
        // image has to write the file and renew the hash, or the case fails on the hash instead of
        // on what it means to show.
        sha256 = setup::sha256_hex({scene.image->data(), scene.image->size()});
    }
    nlohmann::json good_case() const {
        return {{"id", "c"}, {"source_ram", ram}, {"ram_sha256", sha256}, {"root", testing::scene_list_address},
                {"target", {{"width", 320}, {"height", 240}}}};
    }
    // Arms the probe with the case as its first of 20 entries and runs fetches.
    std::optional<desktop::RgbaImage> run(const nlohmann::json& cases, int fetches = 3) {
        // The cases are set directly on native, so no manifest file is read here. The output
        // folder has to exist before the first fetch, because showing a case writes its ".rgba"
        // file.
        native.probe_cases = cases;
        native.probe_out = scratch.path() / "out";
        fs::create_directories(native.probe_out);
        std::optional<desktop::RgbaImage> image;
        for (int i = 0; i < fetches; ++i) {
            // A fetch may give no image. The last one that did is kept, so an empty result means
            // that none of the fetches produced a picture.
            if (auto got = native.fetch_frame()) image = got;
        }
        return image;
    }

    desktop::Session& session = desktop::Session::instance();
    vorn::shell::testing::ScratchFolder scratch;
    testing::FrameScene scene;
    std::string ram;
    std::string sha256;
    Settings settings;
    Native native{settings, NativeHooks{[] { return OutputSize{960, 720}; }, [](int32_t) {},
                                        [] { return std::string("software"); }}};
};

nlohmann::json twenty(const nlohmann::json& first) {
    // array() wraps the one value for certain; plain braces around a single json value can be
    // taken as a copy of it.
    nlohmann::json cases = nlohmann::json::array({first});
    while (cases.size() < 20) cases.push_back(first);
    return cases;
}

TEST(GpuProbeErrors, EachEndsTheProbeWithOneLine) {
    struct Case {
        std::string name;
        std::function<nlohmann::json(ProbeRig&)> cases;
        std::string message;
    };
    // 8 MiB is 8388608 bytes, so the two sizes used below miss it by one on either side. The hash
    // still belongs to the full image, so getting the size message also shows that the size is
    // checked before the hash.
    const auto resized = [](ProbeRig& rig, size_t size) {
        fs::resize_file(rig.ram, size);
        return twenty(rig.good_case());
    };
    const auto with = [](ProbeRig& rig, const std::string& key, const nlohmann::json& value) {
        nlohmann::json c = rig.good_case();
        c[key] = value;
        return twenty(c);
    };
    // Messages are compared whole, not in part. The root cases cover a fraction, negative values
    // and 0x100000000 = 4294967296, the first number past 32 bits, both as integers and as floats,
    // since JSON keeps those as different types.
    const std::vector<Case> table = {
        {"one byte short", [&](ProbeRig& r) { return resized(r, 8388607); }, "GPU probe RAM must be 8 MiB"},
        {"one byte long", [&](ProbeRig& r) { return resized(r, 8388609); },
         "GPU probe RAM must be 8 MiB: <ram> is larger than 8 MiB"},
        {"missing file", [&](ProbeRig& r) { return with(r, "source_ram", r.ram + ".gone"); },
         "GPU probe RAM must be 8 MiB"},
        {"uppercase hash",
         [&](ProbeRig& r) {
             // The digest is the same number in other letters, so this case shows that the
             // comparison is by exact text. The cast to unsigned char is needed because toupper is
             // undefined for negative char values.
             std::string upper = r.sha256;
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return with(r, "ram_sha256", upper);
         },
         "GPU probe RAM hash mismatch"},
        {"target 321 wide", [&](ProbeRig& r) { return with(r, "target", {{"width", 321}, {"height", 240}}); },
         "GPU probe native target extent differs from manifest"},
        {"root with a fraction", [&](ProbeRig& r) { return with(r, "root", 1048576.5); },
         "GPU probe case 0 root is not a guest address"},
        {"negative root", [&](ProbeRig& r) { return with(r, "root", -1); },
         "GPU probe case 0 root is not a guest address"},
        {"negative whole float root", [&](ProbeRig& r) { return with(r, "root", -1048576.0); },
         "GPU probe case 0 root is not a guest address"},
        {"root beyond 32 bits", [&](ProbeRig& r) { return with(r, "root", 0x100000000ull); },
         "GPU probe case 0 root is not a guest address"},
        {"whole float root beyond 32 bits", [&](ProbeRig& r) { return with(r, "root", 4294967296.0); },
         "GPU probe case 0 root is not a guest address"},
        {"cases as an object",
         [&](ProbeRig& r) {
             // An object with twenty keys still reports a size of 20, so a count alone would not
             // tell it from an array. Access by position is what fails.
             nlohmann::json cases = nlohmann::json::object();
             for (int i = 0; i < 20; ++i) cases[std::to_string(i)] = r.good_case();
             return cases;
         },
         "[json.exception.type_error.304] cannot use at() with object"},
        {"last target beyond 8 MiB",
         [&](ProbeRig& r) {
             // A 240-row image that would end past the memory; the list draws only its top rows.
             using namespace vorn::testing::display_lists;
             // From 0x7F0000 to the end of 8 MiB there are 65536 bytes, while 320 x 240 pixels
             // take 76800 even at one byte each.
             DisplayListWriter dl(*r.scene.image, testing::scene_list_address);
             dl.color_image(direct(0x7F0000), 320).scissor(0, 0, 320, 240);
             dl.other_modes(cycle_one | dither_none, 0).combine(combine_primitive).primitive({255, 0, 0, 255});
             dl.texture_rectangle({.x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8}).end();
             // The new list exists only in memory until it is written. The hash is renewed before
             // good_case copies it into the entry.
             testing::write_image(r.scene, r.ram);
             r.sha256 = setup::sha256_hex({r.scene.image->data(), r.scene.image->size()});
             return twenty(r.good_case());
         },
         "produced no image"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        ProbeRig rig;
        // The case is built before the capture starts, so the captured text is what the run itself
        // prints.
        const nlohmann::json cases = c.cases(rig);
        ::testing::internal::CaptureStdout();
        const auto image = rig.run(cases);
        const std::string log = ::testing::internal::GetCapturedStdout();
        std::string message = c.message;
        // The path is known only once the rig exists, so the table holds a five-character marker
        // that is replaced here.
        if (const size_t at = message.find("<ram>"); at != std::string::npos) message.replace(at, 5, rig.ram);
        // The run makes three fetches, yet the log must equal one line: once disarmed, the probe
        // must not report again.
        EXPECT_EQ(log, "ERROR:VORN: VORN GPU probe: case 0: " + message + "\n");
        EXPECT_TRUE(rig.native.probe_cases.empty());
        EXPECT_EQ(rig.session.failure_message(), "GPU probe: case 0: " + message);
    }
}

TEST(GpuProbeErrors, WholeNumbersMatchWithOrWithoutAFraction) {
    struct Case {
        const char* key;
        nlohmann::json value;
    };
    const Case cases[] = {
        {"width", 320},
        {"width", 320.0},
        {"root", testing::scene_list_address},
        {"root", double{testing::scene_list_address}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
        ProbeRig rig;
        nlohmann::json entry = rig.good_case();
        // The width sits one level down, inside "target"; the root is a key of the entry itself.
        nlohmann::json& field = std::string(c.key) == "width" ? entry["target"]["width"] : entry[c.key];
        field = c.value;
        const auto image = rig.run(twenty(entry));
        ASSERT_TRUE(image);
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole pixel buffer.
        EXPECT_TRUE(*image->pixels == rig.scene.expected_rgba);
        EXPECT_EQ(rig.session.failure_message(), "");
        EXPECT_TRUE(rig.native.probe_presented);
        // The file is bare pixels with no header: 320 * 240 * 4 = 307200 bytes.
        EXPECT_EQ(fs::file_size(rig.native.probe_out / "case-0.rgba"), 320u * 240 * 4);
    }
}

// The capture after a case is shown: a missing "id", a window that cannot be
// read back, or a ".bgra" or ".json" file that cannot be written ends the
// probe with one line and fails the session with the same message.
TEST(GpuProbeErrors, ACaptureThatFailsEndsTheProbeWithOneLine) {
    struct Case {
        const char* name;
        std::function<void(ProbeRig&, nlohmann::json&)> prepare;  // before the run
        std::function<void(ProbeRig&)> after_shown;               // before the captures
        bool window_fails;
        const char* message;  // part of the line
    };
    const auto nothing = [](ProbeRig&) {};
    const Case table[] = {
        {"no id", [](ProbeRig&, nlohmann::json& entry) { entry.erase("id"); }, nothing, false, "'id' not found"},
        {"window read-back fails", [](ProbeRig&, nlohmann::json&) {}, nothing, true, "no window to read"},
        {".bgra not writable", [](ProbeRig&, nlohmann::json&) {},
         [](ProbeRig& r) { fs::remove_all(r.native.probe_out); }, false, "case-0.bgra"},
        {".json not writable", [](ProbeRig&, nlohmann::json&) {},
         [](ProbeRig& r) { fs::create_directory(r.native.probe_out / "case-0.json"); }, false, "case-0.json"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        ProbeRig rig;
        nlohmann::json entry = rig.good_case();
        c.prepare(rig, entry);
        // The case must be shown first, so that the failure checked below comes from the capture
        // and not from the fetch.
        ASSERT_TRUE(rig.run(twenty(entry)));
        // The output is spoiled only now, because the fetches needed the folder for the ".rgba"
        // file. A folder standing at the ".json" name blocks that file even though the rest can be
        // written.
        c.after_shown(rig);
        const auto read_window = [&] {
            if (c.window_fails) throw std::runtime_error("no window to read");
            // Two pixels by one, at four bytes each, make the 8 bytes.
            return desktop::WindowReadback{2, 1, std::vector<uint8_t>(8, 0x7F)};
        };
        ::testing::internal::CaptureStdout();
        // The captures go on after the failure, so a probe that stayed armed would add lines to
        // the log.
        for (int frame = 0; frame < 8; ++frame) rig.native.capture_gpu_probe(read_window);
        const std::string log = ::testing::internal::GetCapturedStdout();
        const std::string failure = rig.session.failure_message();
        EXPECT_THAT(failure, ::testing::HasSubstr(c.message));
        EXPECT_EQ(log, "ERROR:VORN: VORN GPU probe: " + failure + "\n");
        EXPECT_TRUE(rig.native.probe_cases.empty());
        // The failed case does not count as done, so the index stays on it.
        EXPECT_EQ(rig.native.probe_case, 0u);
    }
}

// The probe's three files per case, and the temporaries they are written
// through, are created in place of links planted at their names, never
// through them.
TEST(GpuProbeErrors, LinksPlantedInTheOutputFolderAreNotFollowed) {
    using vorn::testing::hostile_files::Hostile;
    vorn::testing::hostile_files::HostileFolder folder;
    ProbeRig rig;
    rig.native.probe_out = folder.path();
    const std::vector<std::string> names = {"case-0.rgba", "case-0.bgra", "case-0.json"};
    for (const std::string& name : names) {
        // Both the final name and its ".tmp" name get a link, so neither the temporary's creation
        // nor the final step may write through one.
        folder.plant(Hostile::link_outside, folder.path() / name);
        folder.plant(Hostile::link_outside, folder.path() / (name + ".tmp"));
    }
    // The cases are set by hand because run() would choose another output folder and does no
    // captures between its fetches.
    rig.native.probe_cases = twenty(rig.good_case());
    for (int frame = 0; frame < 8; ++frame) {
        rig.native.fetch_frame();
        rig.native.capture_gpu_probe([] { return desktop::WindowReadback{2, 1, std::vector<uint8_t>(8, 1)}; });
    }
    EXPECT_EQ(rig.session.failure_message(), "");
    EXPECT_EQ(rig.native.probe_case, 1u) << "the first case was captured";
    EXPECT_TRUE(folder.outside_unchanged());
    for (const std::string& name : names) {
        // symlink_status looks at the entry itself. Plain status would follow a link left in place
        // and could report a regular file. The same holds for the ".tmp" check, where a link
        // without a target must still count as present.
        EXPECT_EQ(fs::symlink_status(folder.path() / name).type(), fs::file_type::regular) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / (name + ".tmp")))) << name;
    }
}

}  // namespace
}  // namespace vorn::shell
