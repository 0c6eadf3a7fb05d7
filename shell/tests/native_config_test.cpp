// Start-up configuration in throw-away working folders: the storage folder,
// the background input probe and the three development outputs, which may
// only write below the working folder's "local".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/session.h"
#include "desktop/storage_lock.h"
#include "shell/native.h"
#include "shell/private_path.h"
#include "support/native_rig.h"
#include "support/scratch_folder.h"
#include "testing/kit/holding_process.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using testing::NativeRig;
using testing::ScratchFolder;

// Runs configure() on options given as key=value text and checks its exception text, the files it
// makes or leaves alone, and the fields it sets. Each test enters a fresh working folder before it
// builds its NativeRig, because relative option values are resolved against the current folder.
// The current folder, XDG_DATA_HOME and the desktop session belong to the whole process, so what
// one case sets there has to be put back or overwritten before the next.
std::string manifest_with(int cases) {
    std::string text = "{\"cases\": [";
    for (int i = 0; i < cases; ++i) {
        text += i ? ",{}" : "{}";
    }
    return text + "]}";
}

// Runs in a fresh working folder with a "local" folder and the per-user
// folder inside it; restores the working folder afterwards.
class InWorkFolder {
public:
    InWorkFolder() : previous_(fs::current_path()) {
        fs::create_directory(folder_.path() / "local");
        fs::current_path(folder_.path());
        // The last argument lets a later instance replace the value left by an earlier one, whose
        // folder is gone by then.
        setenv("XDG_DATA_HOME", (folder_.path() / "data").c_str(), 1);
    }
    // The body of a destructor runs before the members are destroyed, so the process has left the
    // scratch folder by the time folder_ goes.
    ~InWorkFolder() { fs::current_path(previous_); }
    const fs::path& path() const { return folder_.path(); }

private:
    ScratchFolder folder_;
    fs::path previous_;
};

// One row of the options table. The error is matched as a part of the exception text, and the
// names in made and absent are relative to the working folder. The trailing members have defaults
// so that a row can stop early. prepare runs after the 20-case manifest is written and before
// configure(), so it can replace that manifest.
struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> options;
    std::string error;                   // empty: configure succeeds
    std::vector<std::string> made = {};  // folders that exist afterwards
    std::vector<std::string> absent = {};
    void (*prepare)(const fs::path& work) = nullptr;
};

TEST(NativeConfig, Options) {
    const std::string probe_error = "GPU probe requires a new ignored local/ output directory";
    // The refusals say what a private path is.
    const std::string private_path =
        "a path below the folder \"local\" of the working folder, which must exist, reached through no link";
    const std::string trace_error = "Frame trace requires a private path (" + private_path +
                                    "), vorn.trace_from at least 1, at most 600 VI fields and no GPU probe";
    const std::string audio_error = "Audio trace requires a new private output path (" + private_path + ")";
    using Options = std::vector<std::pair<std::string, std::string>>;
    const Options probe = {{"vorn.gpu_probe", "manifest.json"}, {"vorn.probe_out", "local/p"}};
    // Takes the base by value, so extending the shared probe options for one row leaves them
    // unchanged for the others.
    auto with = [](Options base, Options more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    // The field limit applies to trace_to minus trace_from: 601 - 1 = 600 passes and 602 - 1 = 601
    // is refused. The absent lists show that a refusal comes before any folder is made, for
    // instance that a bad manifest leaves no local/p. In "probe plus trace" local/p does exist
    // afterwards, since the probe is set up before the trace options are refused.
    const Case cases[] = {
        {"no options", {}, "", {"data/Dunehaven64"}},
        {"trace 1 to 601", {{"vorn.trace_out", "local/t1"}, {"vorn.trace_from", "1"}, {"vorn.trace_to", "601"}}, "",
         {"local/t1/frames.jsonl"}},
        {"trace 1 to 602", {{"vorn.trace_out", "local/t1"}, {"vorn.trace_from", "1"}, {"vorn.trace_to", "602"}},
         trace_error, {}, {"local/t1"}},
        {"trace from 0", {{"vorn.trace_out", "local/t1"}, {"vorn.trace_to", "10"}}, trace_error},
        {"trace to below from", {{"vorn.trace_out", "local/t1"}, {"vorn.trace_from", "9"}, {"vorn.trace_to", "8"}},
         trace_error},
        {"trace into an existing folder",
         {{"vorn.trace_out", "local/t1"}, {"vorn.trace_from", "1"}, {"vorn.trace_to", "2"}}, "",
         {"local/t1/frames.jsonl"}, {}, [](const fs::path& w) { fs::create_directories(w / "local/t1"); }},
        {"trace out", {{"vorn.trace_out", "out"}, {"vorn.trace_from", "1"}, {"vorn.trace_to", "2"}}, trace_error, {},
         {"out"}},
        {"trace local/../out", {{"vorn.trace_out", "local/../out"}, {"vorn.trace_from", "1"}, {"vorn.trace_to", "2"}},
         trace_error, {}, {"out"}},
        {"trace through a dangling link",
         {{"vorn.trace_out", "local/link/t"}, {"vorn.trace_from", "1"}, {"vorn.trace_to", "2"}}, trace_error, {},
         {"elsewhere"}, [](const fs::path& w) { fs::create_directory_symlink(w / "elsewhere", w / "local/link"); }},
        {"trace through a link to a folder outside",
         {{"vorn.trace_out", "local/link/t"}, {"vorn.trace_from", "1"}, {"vorn.trace_to", "2"}}, trace_error, {},
         {"elsewhere/t"}, [](const fs::path& w) {
             // The target has to exist here, unlike in the dangling case: creating local/link/t
             // would then succeed through the link, so the missing elsewhere/t shows that the link
             // was not followed.
             fs::create_directory(w / "elsewhere");
             fs::create_directory_symlink(w / "elsewhere", w / "local/link");
         }},
        {"no local folder", {{"vorn.trace_out", "local/t1"}, {"vorn.trace_from", "1"}, {"vorn.trace_to", "2"}},
         trace_error, {}, {"local"}, [](const fs::path& w) { fs::remove(w / "local"); }},
        {"probe", probe, "", {"local/p"}},
        {"probe into an existing folder", probe, probe_error, {}, {},
         [](const fs::path& w) { fs::create_directories(w / "local/p"); }},
        {"probe outside", {{"vorn.gpu_probe", "manifest.json"}, {"vorn.probe_out", "out"}}, probe_error, {}, {"out"}},
        {"probe with 19 cases", probe, "GPU probe manifest must contain 20 cases", {}, {"local/p"},
         [](const fs::path& w) { std::ofstream(w / "manifest.json") << manifest_with(19); }},
        {"probe with a non-JSON manifest", probe, "parse error", {}, {"local/p"},
         [](const fs::path& w) { std::ofstream(w / "manifest.json") << "cases: 20"; }},
        {"probe manifest without cases", probe, "key 'cases' not found", {}, {"local/p"},
         [](const fs::path& w) { std::ofstream(w / "manifest.json") << "{}"; }},
        {"probe plus trace", with(probe, {{"vorn.trace_out", "local/t1"}, {"vorn.trace_from", "1"}, {"vorn.trace_to", "2"}}),
         trace_error, {"local/p"}, {"local/t1"}},
        {"audio trace into an existing folder", {{"vorn.audio_trace_out", "local/a"}, {"vorn.audio_trace_to", "5"}},
         audio_error, {}, {}, [](const fs::path& w) { fs::create_directories(w / "local/a"); }},
        {"audio trace outside", {{"vorn.audio_trace_out", "out"}, {"vorn.audio_trace_to", "5"}}, audio_error, {},
         {"out"}},
        {"unknown audio backend", {{"vorn.audio_backend", "alsa"}}, "Audio backend must be compatibility or aaudio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig, so it is destroyed after it, and the interface is gone before
        // its working folder is.
        InWorkFolder work;
        std::ofstream(work.path() / "manifest.json") << manifest_with(20);
        if (c.prepare) {
            c.prepare(work.path());
        }
        NativeRig rig;
        std::string text;
        for (const auto& [key, value] : c.options) {
            text += key + "=" + value + "\n";
        }
        rig.settings.parse_text(text);
        std::string error;
        // configure() reports a refusal by throwing. The text is kept rather than checked in the
        // handler, so that a row that expects an error also fails when nothing is thrown:
        // searching an empty string for a non-empty text finds nothing.
        try {
            rig.native->configure();
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        for (const auto& name : c.made) {
            EXPECT_TRUE(fs::exists(work.path() / name)) << name;
        }
        for (const auto& name : c.absent) {
            EXPECT_FALSE(fs::exists(work.path() / name)) << name;
        }
        // The session outlives the rig, so a window armed by a trace row would still be set in the
        // next one. From 1 to 0 is an empty range.
        rig.native.reset();
        desktop::Session::instance().trace_from_field = 1;
        desktop::Session::instance().trace_to_field = 0;
    }
}

// The background input probe needs the value 1 together with both an inputs file and a number of
// seconds. A combination that falls short leaves the flag false without an error, so configure()
// is called here without a handler.
TEST(NativeConfig, StorageAndProbeFlags) {
    struct Probe {
        const char* name;
        std::string options;
        bool probe;
    };
    const Probe cases[] = {
        {"probe alone", "vorn.background_input_probe=1", false},
        {"without seconds", "vorn.background_input_probe=1\nvorn.inputs=r.json", false},
        {"all three", "vorn.background_input_probe=1\nvorn.inputs=r.json\nvorn.seconds=5", true},
        {"probe 2", "vorn.background_input_probe=2\nvorn.inputs=r.json\nvorn.seconds=5", false},
    };
    for (const Probe& c : cases) {
        SCOPED_TRACE(c.name);
        InWorkFolder work;
        NativeRig rig;
        // The options have no trailing newline, so the storage line brings its own leading one.
        // Without it the path would run into the last option's value.
        rig.settings.parse_text(c.options + "\nvorn.storage=" + (work.path() / "store").string());
        rig.native->configure();
        EXPECT_EQ(rig.native->input_probe, c.probe);
        EXPECT_EQ(rig.native->storage, (work.path() / "store").string());
        // Nothing in the test creates this folder, so its presence shows that configure() did.
        EXPECT_TRUE(fs::is_directory(work.path() / "store"));
        // The background input probe is separate from the GPU probe and the trace: turning it on
        // loads no probe cases and opens no trace file.
        EXPECT_TRUE(rig.native->probe_cases.is_null());
        EXPECT_FALSE(rig.native->trace.is_open());
    }
}

TEST(NativeConfig, TraceArmsTheSessionWindowAndTruncatesAnEarlierRun) {
    InWorkFolder work;
    fs::create_directories(work.path() / "local/t1");
    // Some earlier content is needed for the size of 0 below to prove truncation, as a new file
    // would be empty anyway.
    std::ofstream(work.path() / "local/t1/frames.jsonl") << "earlier run\n";
    NativeRig rig;
    rig.settings.parse_text("vorn.trace_out=local/t1\nvorn.trace_from=5\nvorn.trace_to=9\nvorn.storage=store");
    rig.native->configure();
    EXPECT_EQ(fs::file_size(work.path() / "local/t1/frames.jsonl"), 0u);
    // trace_dir holds the resolved absolute path although the option was relative, so the expected
    // side is made canonical as well.
    EXPECT_EQ(rig.native->trace_dir, fs::canonical(work.path() / "local/t1"));
    auto& session = desktop::Session::instance();
    EXPECT_EQ(session.trace_from_field, 5u);
    EXPECT_EQ(session.trace_to_field, 9u);

    // A record is in the file as a whole line as soon as it is written, so
    // that a run that ends abruptly keeps its trace; it stays there once the
    // interface goes.
    const auto lines = [&] {
        // Opens the file anew on each call, so it sees only what has reached the file and not what
        // is still in the writer's buffer. A line that was cut short would make the parser throw.
        std::ifstream file(work.path() / "local/t1/frames.jsonl");
        std::vector<nlohmann::json> records;
        for (std::string line; std::getline(file, line);) records.push_back(nlohmann::json::parse(line));
        return records;
    };
    desktop::ViFieldTrace record;
    record.field = 6;
    rig.native->trace_vi_records({record});
    // The order matters: the first pass reads while the stream is still open, which catches a
    // record that would only be flushed on closing. The second destroys the interface and expects
    // the same single record, neither lost nor written twice.
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "after the interface went" : "while the interface lives");
        if (gone) rig.native.reset();
        const std::vector<nlohmann::json> records = lines();
        // An assertion rather than an expectation, because the lines below index the first record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["kind"], "vi");
        EXPECT_EQ(records[0]["field"], 6);
    }
}

TEST(NativeConfig, PrivatePaths) {
    InWorkFolder work;
    // Made canonical so that a link in the path of the scratch folder itself cannot decide the
    // outcome of the cases.
    const fs::path local = fs::canonical(work.path() / "local");
    fs::create_directory(work.path() / "outside");
    fs::create_directory_symlink(work.path() / "outside", local / "out-link");
    struct Case {
        fs::path path;
        bool is_private;
    };
    // The paths need not exist, as "a/b" shows. Two rows defeat a plain comparison of text:
    // "local/a/../../x" begins with the folder but ends up beside it, and "localx" merely shares
    // its first letters. The last row lies below the folder by name but leaves it through a link.
    const Case cases[] = {
        {local, true},
        {local / "a" / "b", true},
        {local / "a" / ".." / ".." / "x", false},
        {local.parent_path() / "localx", false},
        {"local/a", false},  // relative
        {local / "out-link" / "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_private_path(c.path), c.is_private) << c.path;
    }
    // The length counts bytes: 6 for "local/", 2 for each accented letter and 1 for the t make 11.
    // The trailing xyz must be left out, so the function has to go by the length and not by the
    // terminator.
    EXPECT_EQ(path_from_utf8("local/\xc3\xa9t\xc3\xa9xyz", 11).filename().string(), "\xc3\xa9t\xc3\xa9");
}

// Another program holds the storage folder: configuring leaves its files
// alone (the temporaries of its imports and of its private ROM copy), says
// why as the launcher's first notice, and the file dialogs, which would
// import into the folder, refuse with the same text.
TEST(NativeConfig, AStorageFolderHeldByAnotherProgramIsLeftAlone) {
    InWorkFolder work;
    const fs::path storage = work.path() / "store";
    fs::create_directories(storage);
    const std::vector<std::string> theirs = {".vorn-rom.tmp", "vorn-import-1.tmp"};
    for (const std::string& name : theirs) {
        std::ofstream(storage / name) << "being written";
    }
    // The claim is made in a separate process, so that configure() meets a holder other than its
    // own.
    vorn::testing::HoldingProcess other([&] { desktop::claim_storage_folder(storage); });
    // Without this the checks below would run against a folder that nobody holds.
    ASSERT_TRUE(other.held());

    NativeRig rig;
    rig.settings.parse_text("vorn.storage=" + storage.string());
    // A held folder is no exception: configure() returns normally and the reason arrives through
    // poll_notice().
    rig.native->configure();
    for (const std::string& name : theirs) {
        EXPECT_TRUE(fs::exists(storage / name)) << name;
    }
    const std::string refusal =
        "Another vorn-app is using the storage folder " + storage.string() + "; close it and try again.";
    const std::optional<Notice> notice = rig.native->poll_notice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, static_cast<int32_t>(NoticeKind::error));
    EXPECT_EQ(notice->text, refusal);
    // A returned text means that the dialog was refused.
    EXPECT_EQ(rig.native->choose_rom_file(), refusal);
    EXPECT_EQ(rig.native->choose_module_file(), refusal);
}

}  // namespace
}  // namespace vorn::shell
