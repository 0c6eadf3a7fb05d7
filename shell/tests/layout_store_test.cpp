// The touch-layout file on disk: what each file content loads as, the exact
// text a save writes, saves that fail without touching the old file, and the
// backup a file that cannot be used leaves before the next save replaces it.
#include "shell/layout_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "shell/layout_json.h"
#include "shell/tests/support/scratch_folder.h"
#include "testing/build_paths.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using input::ControlPlacement;
using input::TouchLayout;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Some cases below spell this name out with .tmp or .bak added, so a change here has to be made
// there too.
constexpr const char* file_name = "touch-layout-v2.json";

// The bytes of a regular file; nothing for anything else.
std::optional<std::string> file_bytes(const fs::path& path) {
    // A missing path, a folder and a path below a plain file all give nothing. Comparing two
    // results therefore also works for cases that have no regular file at the layout path.
    if (!fs::is_regular_file(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The suffix is added to the whole name and does not replace the extension, giving
// touch-layout-v2.json.bak.
fs::path backup_of(const fs::path& path) { return fs::path(path.string() + ".bak"); }

std::string default_file_text() {
    const std::optional<std::string> text =
        file_bytes(fs::path(vorn::build_paths::test_source_dir()) / "fixtures" / "default-touch-layout.json");
    // A missing fixture is reported here, and the empty text returned then makes the caller's
    // comparison fail instead of throwing.
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// One number of one control, changed from the default layout.
struct Change {
    const char* control;
    // A pointer to member lets a table row name the number it changes, so one loop can apply
    // changes to any of the fields.
    double ControlPlacement::*field;
    double value;
};

TouchLayout default_with(const std::vector<Change>& changes) {
    TouchLayout layout = input::make_touch_layout(nullptr);
    // at() throws for a control the default layout does not have, so a mistyped name in a table
    // fails instead of adding a control.
    for (const Change& change : changes) layout.at(change.control).*change.field = change.value;
    return layout;
}

// Loads the file through the store and turns it into a layout, as the touch
// controller does at start-up; the error is the text of whichever throws.
struct Loaded {
    std::optional<TouchLayout> layout;
    std::string error;
};

// Each call builds its own store, so nothing is carried over from an earlier load. Reading and
// converting share one try block, and a failure of either leaves the layout empty.
Loaded load_layout(const fs::path& path) {
    FileLayoutStore store(path);
    try {
        return {layout_from_json(store.load()), ""};
    } catch (const std::exception& failure) {
        return {std::nullopt, failure.what()};
    }
}

// Three outcomes are told apart. Text that does not parse gives an error and a backup; a document
// whose version does not read as 1 gives a backup, with an error only when the version is text or
// null; unusable parts under version 1 are skipped, keep their defaults and leave no backup.
TEST(LayoutStore, FileContentsLoadAsLayoutsOrErrors) {
    constexpr auto x = &ControlPlacement::x;
    constexpr auto y = &ControlPlacement::y;
    constexpr auto size = &ControlPlacement::size;
    constexpr auto opacity = &ControlPlacement::opacity;
    struct Case {
        const char* name;
        std::optional<std::string> file;  // absent: no file
        std::vector<Change> changes;      // from the default layout, when no error
        std::string error;                // a part of the error text; empty: none
        bool backup;                      // the file is kept as .bak
    };
    // Numbers are clamped on loading: x 1.5 becomes 0.98, x 0 becomes 0.02, size 0.5 becomes 0.3
    // and opacity -3 becomes 0.1. A version loses its fraction, so 1.9 counts as 1. But
    // 4294967297, which is 2^32 + 1 and would turn into 1 if cut to 32 bits, has to be refused.
    const Case cases[] = {
        {"no file", std::nullopt, {}, "", false},
        {"empty file", "", {}, "parse_error.101", true},
        {"not json", "not json", {}, "parse_error.101", true},
        {"text after the document", R"({"version": 1} {})", {}, "parse_error.101", true},
        {"a comment", "// mine\n{\"version\": 1}", {}, "parse_error.101", true},
        {"a number beyond a double", R"({"version": 1, "controls": {"a": {"x": 1e400}}})", {}, "out_of_range.406",
         true},
        {"version 1", R"({"version": 1, "controls": {"a": {"x": 0.5, "y": 0.25, "size": 0.2, "opacity": 0.8}}})",
         {{"a", x, 0.5}, {"a", y, 0.25}, {"a", size, 0.2}, {"a", opacity, 0.8}}, "", false},
        {"members in any order", R"({"controls": {"z": {"y": 0.5, "opacity": 0.6, "x": 0.25}}, "version": 1})",
         {{"z", x, 0.25}, {"z", y, 0.5}, {"z", opacity, 0.6}}, "", false},
        {"integer numbers", R"({"version": 1, "controls": {"stick": {"x": 0, "y": 1}}})",
         {{"stick", x, 0.02}, {"stick", y, 0.98}}, "", false},
        {"values beyond the limits are clamped",
         R"({"version": 1, "controls": {"a": {"x": 1.5, "size": 0.5, "opacity": -3}}})",
         {{"a", x, 0.98}, {"a", size, 0.3}, {"a", opacity, 0.1}}, "", false},
        {"version 2", R"({"version": 2, "controls": {"a": {"x": 0.5}}})", {}, "", true},
        {"version 1.9 reads as 1", R"({"version": 1.9, "controls": {"a": {"x": 0.5}}})", {{"a", x, 0.5}}, "", false},
        {"version true reads as 1", R"({"version": true, "controls": {"a": {"x": 0.5}}})", {{"a", x, 0.5}}, "",
         false},
        {"version false", R"({"version": false, "controls": {"a": {"x": 0.5}}})", {}, "", true},
        {"version 2^32 + 1 is not 1", R"({"version": 4294967297, "controls": {"a": {"x": 0.5}}})", {}, "", true},
        {"version 1e300 is not 1", R"({"version": 1e300, "controls": {"a": {"x": 0.5}}})", {}, "", true},
        {"version as text", R"({"version": "1", "controls": {}})", {},
         "[json.exception.type_error.302] type must be number, but is string", true},
        {"version null", R"({"version": null})", {}, "type_error.302] type must be number, but is null", true},
        {"no version", R"({"controls": {"a": {"x": 0.5}}})", {}, "", true},
        {"an array document", R"([{"version": 1}])", {}, "", true},
        {"controls as an array", R"({"version": 1, "controls": [{"x": 0.5}]})", {}, "", false},
        {"a control given as a number", R"({"version": 1, "controls": {"a": 5, "b": {"x": 0.3}}})",
         {{"b", x, 0.3}}, "", false},
        {"x as text", R"({"version": 1, "controls": {"a": {"x": "0.5", "y": 0.5, "size": 0.2, "opacity": 0.8}}})",
         {{"a", y, 0.5}, {"a", size, 0.2}, {"a", opacity, 0.8}}, "", false},
        {"an unknown control name", R"({"version": 1, "controls": {"joystick": {"x": 0.5}, "A": {"x": 0.5}}})", {},
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder;
        // Without file content only the path is formed, and the folder stays empty.
        const fs::path path = c.file ? folder.write(file_name, *c.file) : folder.path() / file_name;
        const Loaded loaded = load_layout(path);
        if (c.error.empty()) {
            EXPECT_EQ(loaded.error, "");
            // An empty layout never equals a value, so a load that threw fails here as well.
            EXPECT_EQ(loaded.layout, default_with(c.changes));
        } else {
            EXPECT_THAT(loaded.error, HasSubstr(c.error));
        }
        // For the row without a file this also checks that loading does not create one.
        EXPECT_EQ(file_bytes(path), c.file) << "the file itself is never changed";
        // The backup has to hold the same bytes as the unusable file, and in the other rows there
        // must be none at all.
        EXPECT_EQ(file_bytes(backup_of(path)), c.backup ? c.file : std::nullopt);
        EXPECT_FALSE(fs::exists(backup_of(path).string() + ".tmp"));
    }
}

// The bytes are compared with a fixture, so a change of indentation, key order or number format
// fails even when the file would still load as the same layout.
TEST(LayoutStore, DefaultLayoutRoundTripsThroughTheExactFileText) {
    testing::ScratchFolder folder;
    FileLayoutStore store(folder.path() / file_name);
    const TouchLayout layout = input::make_touch_layout(nullptr);
    const json document = layout_to_json(layout);
    ASSERT_EQ(store.save(document), std::nullopt);
    EXPECT_EQ(file_bytes(folder.path() / file_name), default_file_text());
    const std::optional<json> loaded = store.load();
    // The document is used below, so an empty result ends the test here.
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(layout_from_json(loaded), layout);
    // Converting back a second time shows that loading loses nothing that saving writes.
    EXPECT_EQ(layout_to_json(layout_from_json(loaded)), document);
    // Counting the entries catches a leftover temporary file and an unneeded backup alike.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "only the layout file is left";
}

TEST(LayoutStore, EditedValuesComeBackExactly) {
    testing::ScratchFolder folder;
    FileLayoutStore store(folder.path() / file_name);
    TouchLayout layout = input::make_touch_layout(nullptr);
    // The sum 0.1 + 0.2 is 0.30000000000000004 as a double, and a third has no finite binary form,
    // so writing too few digits would change both. The values have to stay within the loading
    // limits, or the clamp would alter them.
    layout.at("stick") = {0.1 + 0.2, 1.0 / 3.0, 0.04, 0.9};
    // Here x, y and size sit exactly on the limits 0.98, 0.02 and 0.3, which must pass through the
    // clamp unchanged.
    layout.at("dright") = {0.98, 0.02, 0.3, 0.45 + 0.05 + 0.05};
    ASSERT_EQ(store.save(layout_to_json(layout)), std::nullopt);
    EXPECT_EQ(layout_from_json(store.load()), layout);
}

TEST(LayoutStore, NumbersAreWrittenAsFloatingPointAndEmptyControlsAsAnObject) {
    // An empty layout still writes an object: a default-made json value would be null. The keys
    // come out in alphabetical order because the json library keeps objects in a sorted map.
    EXPECT_EQ(layout_to_json(TouchLayout{}).dump(2), "{\n  \"controls\": {},\n  \"version\": 1\n}");
    // The initialiser order is x, y, size, opacity. The whole numbers 1 and 0 are stored as
    // doubles and so appear as 1.0 and 0.0.
    const TouchLayout one{{"q", ControlPlacement{1, 0, 0.5, 0.25}}};
    EXPECT_EQ(layout_to_json(one).dump(),
              R"({"controls":{"q":{"opacity":0.25,"size":0.5,"x":1.0,"y":0.0}},"version":1})");
}

TEST(LayoutStore, SavingIntoAMissingStorageFolderCreatesIt) {
    testing::ScratchFolder folder;
    // Two levels are missing, so creating just the last folder would not be enough.
    const fs::path path = folder.path() / "storage" / "vorn" / file_name;
    FileLayoutStore store(path);
    EXPECT_EQ(store.save(layout_to_json(input::make_touch_layout(nullptr))), std::nullopt);
    EXPECT_EQ(file_bytes(path), default_file_text());
}

// A failed save names the layout file and then the cause: the system's words,
// or what stands in the way.
TEST(LayoutStore, FailedSavesReturnTheirTextAndKeepTheOldFile) {
    const std::string old_text = R"({"version": 1, "controls": {"a": {"x": 0.5}}})";
    const json default_document = layout_to_json(input::make_touch_layout(nullptr));
    struct Case {
        const char* name;
        // Each row prepares its own obstacle in a fresh folder, which is why the path comes from a
        // function and not from a constant.
        std::function<fs::path(const testing::ScratchFolder&)> arrange;  // returns the layout path
        json document;
        std::string error;
    };
    // The obstacles stand at different places: at the temporary file beside the layout, at the
    // parent folder, at the layout path itself, and in the document before it becomes text. The
    // byte 0xff cannot occur in UTF-8, so the json library throws when it dumps that key.
    const Case cases[] = {
        {"the temporary path is a folder",
         [&](const testing::ScratchFolder& folder) {
             // A folder with the temporary file's name keeps the save from writing there, while
             // the old layout beside it stays readable.
             fs::create_directory(folder.path() / "touch-layout-v2.json.tmp");
             return folder.write(file_name, old_text);
         },
         default_document, "touch-layout-v2.json.tmp is a folder"},
        {"the storage folder is a file",
         [&](const testing::ScratchFolder& folder) { return folder.write("storage", old_text) / file_name; },
         default_document, "storage"},
        {"the layout path is a folder",
         [&](const testing::ScratchFolder& folder) {
             // The layout path becomes a folder that is not empty, so it cannot be removed as an
             // empty one to make room for the file.
             fs::create_directories(folder.path() / file_name / "inside");
             return folder.path() / file_name;
         },
         default_document, ": Is a directory"},
        {"a document that cannot be written as UTF-8",
         [&](const testing::ScratchFolder& folder) { return folder.write(file_name, old_text); },
         json{{"version", 1}, {"controls", {{"\xff", 1}}}}, "type_error.316"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder;
        const fs::path path = c.arrange(folder);
        // Where the layout path is no regular file this is empty, and the comparison at the end
        // then checks that the failed save did not put a file there.
        const std::optional<std::string> before = file_bytes(path);
        // The exception of the json library has to arrive as returned text as well; if it escaped
        // from save, the test would fail.
        const std::optional<std::string> error = FileLayoutStore(path).save(c.document);
        // The text is dereferenced below, so a save that succeeded by mistake must stop the test
        // here.
        ASSERT_TRUE(error.has_value());
        EXPECT_THAT(*error, StartsWith("Could not save the touch layout to " + path.string() + ": "));
        EXPECT_THAT(*error, HasSubstr(c.error));
        EXPECT_EQ(file_bytes(path), before);
    }
}

TEST(LayoutStore, AnUnusableFileSurvivesTheNextSaveAsBackup) {
    // The first text breaks off inside a string and does not parse; the second is valid JSON with
    // an unsupported version. Both ways of being unusable must keep the bytes, including the
    // unknown member "tilt".
    for (const std::string& broken : {std::string("{\"version\": 1, \"controls\": {\"a\": \x01"),
                                     std::string(R"({"version": 3, "controls": {"a": {"x": 0.5, "tilt": 2}}})")}) {
        SCOPED_TRACE(broken);
        testing::ScratchFolder folder;
        const fs::path path = folder.write(file_name, broken);
        // A backup is already there, and the end of the test expects it to be replaced by the file
        // that was just found unusable.
        folder.write("touch-layout-v2.json.bak", "an older backup");
        // Loading makes the backup, so it has to run before the save. The result is ignored,
        // because the first text gives an error and the second the default layout.
        load_layout(path);
        // A second store does the saving, so the backup cannot depend on anything the loading
        // store remembers.
        FileLayoutStore store(path);
        ASSERT_EQ(store.save(layout_to_json(input::make_touch_layout(nullptr))), std::nullopt);
        EXPECT_EQ(file_bytes(path), default_file_text());
        EXPECT_EQ(file_bytes(backup_of(path)), broken);
    }
}

// A store over another program's storage folder only reads: a file it
// cannot use gets no backup, and a save fails with the refusal, the file as
// it was.
TEST(LayoutStore, AStoreOverAnotherProgramsFolderOnlyReads) {
    testing::ScratchFolder folder;
    const std::string future = R"({"version": 3, "controls": {"a": {"x": 0.5, "tilt": 2}}})";
    const fs::path path = folder.write(file_name, future);
    const std::string refusal = "Another vorn-app is using the storage folder " + folder.path().string();
    // The second argument turns the store into a reader; its text is what a save hands back.
    FileLayoutStore store(path, refusal);
    // The document is returned although its version is unsupported, since load still works here
    // and only the backup is left out.
    EXPECT_TRUE(store.load().has_value());
    // The refusal comes back word for word, without the "Could not save" opening of other
    // failures.
    EXPECT_EQ(store.save(layout_to_json(input::make_touch_layout(nullptr))), refusal);
    EXPECT_EQ(file_bytes(path), future);
    // exists() on a path follows links and would miss a dangling one; symlink_status looks at the
    // entry itself, so anything at all under the backup name fails the test.
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup_of(path))));
}

TEST(LayoutStore, LoadReportsWhatItCannotRead) {
    struct Case {
        const char* name;
        std::function<fs::path(const testing::ScratchFolder&)> arrange;  // returns the layout path
        std::string error;
    };
    const Case cases[] = {
        {"a folder",
         [](const testing::ScratchFolder& folder) {
             fs::create_directory(folder.path() / file_name);
             return folder.path() / file_name;
         },
         "touch-layout-v2.json is a folder"},
        {"a symbolic link loop",
         [](const testing::ScratchFolder& folder) {
             // The link names itself, so opening it never reaches a file and the system reports a
             // loop.
             fs::create_symlink(file_name, folder.path() / file_name);
             return folder.path() / file_name;
         },
         "Too many levels of symbolic links"},
        {"below a file",
         [](const testing::ScratchFolder& folder) { return folder.write("storage", "") / file_name; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder;
        const fs::path path = c.arrange(folder);
        const Loaded loaded = load_layout(path);
        // Every text contains the empty string, so this line proves nothing for the row without an
        // error; the layout check below decides that one.
        EXPECT_THAT(loaded.error, HasSubstr(c.error));
        if (c.error.empty()) {
            // A path below a plain file counts as a missing layout and gives the defaults, not an
            // error.
            EXPECT_EQ(loaded.layout, input::make_touch_layout(nullptr));
        }
        // There are no readable bytes to keep in any of these rows, so no backup may appear.
        EXPECT_FALSE(fs::exists(backup_of(path)));
    }
}

TEST(LayoutJson, OptionalNumberTakesOnlyNumbersOfObjects) {
    // The unsigned value is 2^64 - 1. It rounds to 2^64 as a double, as does the expected literal
    // in the table, while a detour through a signed 64-bit number would give -1.
    const json object = json::parse(R"({"int": -2, "unsigned": 18446744073709551615, "float": 0.5, "text": "1",
                                         "flag": true, "null": null, "array": [1], "object": {"x": 1}})");
    struct Case {
        json value;
        const char* key;
        std::optional<double> number;
    };
    // Booleans and numeric text count as absent here, although a version given as true is accepted
    // elsewhere. The last rows pass an array, a number and null in place of an object: key "0"
    // must not pick an array element, and a lookup in any of them has to give nothing instead of
    // throwing.
    const Case cases[] = {
        {object, "int", -2.0},       {object, "unsigned", 18446744073709551615.0},
        {object, "float", 0.5},      {object, "text", std::nullopt},
        {object, "flag", std::nullopt}, {object, "null", std::nullopt},
        {object, "array", std::nullopt}, {object, "object", std::nullopt},
        {object, "absent", std::nullopt}, {json::array({1}), "0", std::nullopt},
        {json(5), "x", std::nullopt}, {json(), "x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(optional_number(c.value, c.key), c.number) << c.value << " " << c.key;
}

}  // namespace
}  // namespace vorn::shell
