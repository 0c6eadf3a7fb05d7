/*
 * Exercises the download, check and unpacking of the pinned zig archive, mostly with a fake runner
 * in place of curl and tar. A scene owns a temporary folder, the fake tools and a pin whose digest
 * matches the fake archive; a test changes one of these, starts the install and then checks the
 * returned path or error text, the programs run and the files left behind. Install and leftovers
 * are found by fixed names below the tools folder. The last test uses the real programs on a local
 * archive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "setup/digest.h"
#include "setup/setup_error.h"
#include "setup/zig_download.h"
#include "setup/tests/support/platforms.h"
#include "setup/tests/support/room_stand_in.h"
#include "setup/tests/support/temp_folder.h"

namespace vorn::setup {
namespace {

using testing::TempFolder;
using testing::slurp;

using testing::linux_host;
const std::string archive_bytes = "pretend archive";

// Plays curl and tar: each step can succeed, exit non-zero or fail to start.
struct FakeTools {
    // cannot_start and cancelled throw before any file is written, whereas exit_1 writes its files
    // first and then returns 1, so the installer has leftovers to clear away.
    enum class Outcome { ok, exit_1, cannot_start, cancelled };
    Outcome curl = Outcome::ok;
    Outcome tar = Outcome::ok;
    bool tar_makes_zig = true;
    std::string folder = "zig-x86_64-linux-0.16.0";
    std::vector<std::string> programs;
    std::vector<std::string> details;

    static std::string after(const Command& command, const std::string& option) {
        const auto it = std::find(command.args.begin(), command.args.end(), option);
        return it + 1 < command.args.end() ? *(it + 1) : "";
    }

    int run(const Command& command) {
        const std::string program = command.program.string();
        programs.push_back(program);
        const Outcome outcome = program == "curl" ? curl : tar;
        // A start failure is a plain runtime_error, which the install reports with its own prefix
        // and advice; a cancellation is a SetupError, whose text must come through unchanged.
        if (outcome == Outcome::cannot_start) throw std::runtime_error("Cannot start " + program + ": not found");
        if (outcome == Outcome::cancelled) throw SetupError("The game build was cancelled");
        if (program == "curl") std::ofstream(after(command, "--output"), std::ios::binary) << archive_bytes;
        if (program == "tar") {
            // The fake archive unpacks into a single top folder, below the directory given with
            // -C.
            const std::filesystem::path top = std::filesystem::path(after(command, "-C")) / folder;
            std::filesystem::create_directories(top);
            if (tar_makes_zig) std::ofstream(top / "zig") << "#!/bin/sh\n";
        }
        return outcome == Outcome::exit_1 ? 1 : 0;
    }
};

// One temporary tools folder with a fake curl and tar.
struct ZigScene {
    // Members are initialized in this order: the paths need folder, and row needs digest, so those
    // two must stay above them.
    TempFolder folder;
    FakeTools tools;
    std::string digest = sha256_hex(archive_bytes);
    PinnedZig row{"linux", "x86_64", "https://example.invalid/download/0.16.0/zig-x86_64-linux-0.16.0.tar.xz", digest,
                  "zig-x86_64-linux-0.16.0"};
    std::filesystem::path tools_dir = folder / "tools";
    std::filesystem::path log = folder / "zig-download.log";
    std::filesystem::path archive = tools_dir / "zig-x86_64-linux-0.16.0.tar.xz.part";
    std::filesystem::path unpack = tools_dir / ".unpack-0.16.0";
    std::filesystem::path install = tools_dir / "zig-0.16.0";

    // The runner and the progress callback both refer to this scene, so programs and details
    // collect over repeated calls until a test clears them.
    std::filesystem::path install_zig() {
        return install_pinned_zig(
            row, [this](const Command& c) { return tools.run(c); }, linux_host, tools_dir, log,
            [this](const std::string& text) { tools.details.push_back(text); });
    }

    // Only a SetupError is turned into text; any other exception escapes and fails the test. A
    // success gives "no error", which matches no expected message.
    std::string failure() {
        try {
            install_zig();
        } catch (const SetupError& error) {
            return error.what();
        }
        return "no error";
    }

    std::string advice() const {
        return "\nInstall a C compiler (gcc or clang), or download " + std::string(row.url) + " yourself, save it as " +
               archive.string() + " and run the setup again; the setup checks its SHA-256 before unpacking it.";
    }
};

class ZigDownload : public ::testing::Test, public ZigScene {};

TEST_F(ZigDownload, InstallsVerifiesAndThenReusesTheInstall) {
    EXPECT_EQ(install_zig(), install / "zig");
    EXPECT_EQ(tools.programs, (std::vector<std::string>{"curl", "tar"}));
    EXPECT_EQ(tools.details, (std::vector<std::string>{"Downloading zig 0.16.0 (one time)", "Unpacking zig"}));
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_FALSE(std::filesystem::exists(unpack));

    tools.programs.clear();
    tools.details.clear();
    EXPECT_EQ(install_zig(), install / "zig");
    EXPECT_TRUE(tools.programs.empty() && tools.details.empty());
}

// An executable at the right path is not enough to be reused. The extra file shows that the old
// folder is replaced as a whole, not written over.
TEST_F(ZigDownload, AnUnverifiedInstallIsReplaced) {
    folder.write("tools/zig-0.16.0/zig", "planted");
    folder.write("tools/zig-0.16.0/extra", "old");
    EXPECT_EQ(install_zig(), install / "zig");
    EXPECT_EQ(tools.programs, (std::vector<std::string>{"curl", "tar"}));
    EXPECT_EQ(slurp(install / "zig"), "#!/bin/sh\n");
    EXPECT_FALSE(std::filesystem::exists(install / "extra"));
    EXPECT_FALSE(std::filesystem::exists(tools_dir / "zig-0.16.0.old"));
}

// With the digest already matching, curl is skipped and only tar runs.
TEST_F(ZigDownload, APlacedArchiveWithThePinnedDigestIsNotDownloadedAgain) {
    folder.write("tools/zig-x86_64-linux-0.16.0.tar.xz.part", archive_bytes);
    EXPECT_EQ(install_zig(), install / "zig");
    EXPECT_EQ(tools.programs, std::vector<std::string>{"tar"});
}

TEST(ZigDownloadFailures, EveryFailureRow) {
    using Outcome = FakeTools::Outcome;
    using Scene = ZigScene;
    // Completes a sentence ending in "(see " with the log path, the closing bracket and the
    // advice. The text is built from the scene only when the row runs, as each scene has a
    // different folder.
    const auto logged = [](const char* sentence) {
        return [sentence](Scene& s) { return std::string(sentence) + s.log.string() + ")" + s.advice(); };
    };
    const auto advised = [](const char* sentence) {
        return [sentence](Scene& s) { return std::string(sentence) + s.advice(); };
    };
    const auto cancelled = [](Scene&) { return std::string("The game build was cancelled"); };
    // The first digit becomes 'b' if it was 'a' and 'a' otherwise, so it differs for every digest.
    // The row is assigned again so that it carries the changed text.
    const auto change_digest = [](Scene& s, bool case_only) {
        if (case_only) std::transform(s.digest.begin(), s.digest.end(), s.digest.begin(), ::toupper);
        else s.digest[0] = s.digest[0] == 'a' ? 'b' : 'a';
        s.row.sha256 = s.digest;
    };
    const char* mismatch = "The downloaded zig archive does not match its pinned SHA-256; it was discarded.";
    struct Case {
        const char* name;
        std::function<void(Scene&)> arrange;
        std::function<std::string(Scene&)> message;
        bool archive_left;
        bool unpack_left;
    };
    // An archive that passed its check survives a tar that fails, cannot start or is cancelled, so
    // a later run need not download it again. A failed download, a mismatch or an archive without
    // zig leaves none. The unpack folder is gone in each row.
    const std::vector<Case> cases = {
        {"curl exits non-zero", [](Scene& s) { s.tools.curl = Outcome::exit_1; }, logged("Download of zig failed (see "),
         false, false},
        {"curl cannot start",
         [](Scene& s) {
             s.tools.curl = Outcome::cannot_start;
             // This partial file does not match the pin, so curl is tried; since curl never
             // started, the file is kept.
             s.folder.write("tools/zig-x86_64-linux-0.16.0.tar.xz.part", "partial");
         },
         advised("Cannot run curl: Cannot start curl: not found"), true, false},
        {"digest differs", [&](Scene& s) { change_digest(s, false); }, advised(mismatch), false, false},
        {"digest differs in case only", [&](Scene& s) { change_digest(s, true); }, advised(mismatch), false, false},
        {"tar exits non-zero", [](Scene& s) { s.tools.tar = Outcome::exit_1; }, logged("Unpacking zig failed (see "),
         true, false},
        {"tar cannot start", [](Scene& s) { s.tools.tar = Outcome::cannot_start; },
         advised("Cannot run tar: Cannot start tar: not found"), true, false},
        {"no executable", [](Scene& s) { s.tools.tar_makes_zig = false; },
         advised("The unpacked zig archive has no zig"), false, false},
        {"cancelled during curl", [](Scene& s) { s.tools.curl = Outcome::cancelled; }, cancelled, false, false},
        {"cancelled during tar", [](Scene& s) { s.tools.tar = Outcome::cancelled; }, cancelled, true, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        Scene scene;
        item.arrange(scene);
        EXPECT_EQ(scene.failure(), item.message(scene));
        EXPECT_EQ(std::filesystem::exists(scene.archive), item.archive_left);
        EXPECT_EQ(std::filesystem::exists(scene.unpack), item.unpack_left);
        EXPECT_FALSE(std::filesystem::exists(scene.install / ".vorn-verified-sha256"));
    }
}

// On a full disk curl and tar fail for lack of room: the message names the
// tools folder's full disk in place of the advice to install a compiler.
TEST(ZigDownloadFailures, AFullDiskIsNamedInPlaceOfTheAdvice) {
    using Outcome = FakeTools::Outcome;
    const struct {
        const char* sentence;
        Outcome curl, tar;
    } cases[] = {{"Download of zig failed (see ", Outcome::exit_1, Outcome::ok},
                 {"Unpacking zig failed (see ", Outcome::ok, Outcome::exit_1}};
    // Must live through the loop: its destructor puts the former room query back.
    const testing::RoomStandIn full_disk(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        ZigScene scene;
        scene.tools.curl = c.curl;
        scene.tools.tar = c.tar;
        EXPECT_EQ(scene.failure(), c.sentence + scene.log.string() + ")\nNo space left on device in " +
                                       scene.tools_dir.string() + "\nFree some space and run the setup again.");
    }
}

// The earlier folder may be replaced only after tar has succeeded, so a failed unpacking costs the
// user nothing that was there.
TEST_F(ZigDownload, AFailingTarLeavesAnEarlierInstallUntouched) {
    folder.write("tools/zig-0.16.0/zig", "earlier");
    tools.tar = FakeTools::Outcome::exit_1;
    EXPECT_NE(failure().find("Unpacking zig failed"), std::string::npos);
    EXPECT_EQ(slurp(install / "zig"), "earlier");
}

TEST(ZigDownloadTable, RowsAndHostsWithoutOne) {
    EXPECT_EQ(pinned_zig_version(), "0.16.0");
    const auto windows = pinned_zig_for({"windows", "x86_64", ".dll", ".exe"});
    ASSERT_TRUE(windows);
    EXPECT_TRUE(windows->url.ends_with("/download/0.16.0/zig-x86_64-windows-0.16.0.zip"));
    EXPECT_EQ(windows->folder, "zig-x86_64-windows-0.16.0");
    EXPECT_TRUE(pinned_zig_for({"macos", "arm64", "", ""}));
    EXPECT_TRUE(pinned_zig_for(linux_host));
    // A macOS host has a row for arm64 but none for x86_64, so the lookup depends on both system
    // and architecture.
    EXPECT_FALSE(pinned_zig_for({"macos", "x86_64", "", ""}));
    for (const Platform& host : {Platform{"windows", "x86_64", ".dll", ".exe"}, Platform{"macos", "arm64", "", ""},
                                 linux_host}) {
        SCOPED_TRACE(host.os);
        const std::string_view digest = pinned_zig_for(host)->sha256;
        EXPECT_EQ(digest.size(), 64u);
        // Letters must be lower case, because a digest differing in case alone counts as a
        // mismatch.
        EXPECT_TRUE(std::all_of(digest.begin(), digest.end(),
                                [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
        EXPECT_NE(digest.find_first_not_of('0'), std::string_view::npos);
    }

    TempFolder folder;
    try {
        // A host without a row must be refused before any command starts; a runner call would
        // throw a logic_error instead of giving the expected message.
        download_zig([](const Command&) -> int { throw std::logic_error("nothing may run"); },
                     {"windows", "arm64", ".dll", ".exe"}, folder / "tools", folder / "log", [](const std::string&) {});
        FAIL();
    } catch (const SetupError& error) {
        EXPECT_STREQ(error.what(),
                     "No C compiler found, and zig 0.16.0 has no pinned download for windows-arm64. Install gcc or "
                     "clang and run the setup again.");
    }
}

// curl and tar for real, on a file:// URL to an archive made here.
TEST(ZigDownloadReal, CurlAndTarOnALocalArchive) {
    TempFolder folder;
    folder.script("src/zig-x86_64-linux-0.16.0/zig", "echo 0.16.0\n");
    const auto archive = folder / "zig-x86_64-linux-0.16.0.tar.xz";
    // -C makes the names in the archive start at the zig folder, and the single quotes keep a path
    // with blanks in one piece.
    const std::string make = "tar -cJf '" + archive.string() + "' -C '" + (folder / "src").string() +
                             "' zig-x86_64-linux-0.16.0";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string digest = sha256_hex(slurp(archive));
    const std::string url = "file://" + archive.string();
    const PinnedZig row{"linux", "x86_64", url, digest, "zig-x86_64-linux-0.16.0"};
    std::vector<std::string> details;
    const auto zig = install_pinned_zig(row, run_command, linux_host, folder / "tools", folder / "zig.log",
                                        [&](const std::string& text) { details.push_back(text); });
    EXPECT_EQ(zig, folder / "tools" / "zig-0.16.0" / "zig");
    // Running the installed file shows that it came through unpacking executable and with its
    // content intact.
    EXPECT_EQ(capture_output(run_command, {.program = zig}, folder / "out.txt"), "0.16.0\n");
    EXPECT_EQ(details.size(), 2u);

    // A link left at the download's name is replaced, not written through.
    std::filesystem::remove_all(folder / "tools");
    // The first install is gone by now, so the second one has to download again and meets the
    // link.
    const auto outside = folder.write("outside.txt", "outside the folder\n");
    std::filesystem::create_directories(folder / "tools");
    std::filesystem::create_symlink(outside, folder / "tools" / "zig-x86_64-linux-0.16.0.tar.xz.part");
    EXPECT_EQ(install_pinned_zig(row, run_command, linux_host, folder / "tools", folder / "zig.log",
                                 [](const std::string&) {}),
              zig);
    EXPECT_EQ(slurp(outside), "outside the folder\n");
}

}  // namespace
}  // namespace vorn::setup
