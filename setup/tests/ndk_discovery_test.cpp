/*
 * Tests how the setup finds an Android NDK, using fake folder trees and a fake environment in
 * place of the machine's own. Candidates are gathered from the NDK variables first and then from
 * SDK folders, given by variable or by the host's default location. The search then takes the
 * first candidate that holds a clang for the host. Listing and finding are checked separately,
 * because a folder can be a candidate without containing a usable compiler.
 */
#include <gtest/gtest.h>

#include <map>

#include "setup/ndk_discovery.h"
#include "setup/tests/support/platforms.h"
#include "setup/tests/support/temp_folder.h"

namespace vorn::setup {
namespace {

using testing::TempFolder;
using Paths = std::vector<std::filesystem::path>;

using testing::linux_host;
using testing::windows_host;
const Platform mac_host{"macos", "arm64", ".dylib", ""};

// Stands in for the process environment, so variables set on the test machine cannot change a
// result. An unset name reads as an empty string, and the lambda keeps its own copy of the map.
EnvLookup lookup(std::map<std::string, std::string> values) {
    return [values](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
}

// An NDK folder with a clang for the given prebuilt host folder.
std::filesystem::path make_ndk(const TempFolder& folder, const std::string& name, const std::string& host_folder,
                               const std::string& clang = "clang") {
    // The clang is an empty file: the search goes by its presence and does not run it.
    folder.write(std::filesystem::path(name) / "toolchains/llvm/prebuilt" / host_folder / "bin" / clang, "");
    return folder / name;
}

TEST(NdkDiscovery, SdkVersionsNewestFirstThenBundle) {
    TempFolder folder;
    for (const char* version : {"25.2.1", "27.10.1", "26.1.1", "27.9.1", "r21", "27.0.1"}) {
        std::filesystem::create_directories(folder / "sdk/ndk" / version);
    }
    // A plain file among the version folders must not become a candidate.
    folder.write("sdk/ndk/99.readme", "a plain file");
    std::filesystem::create_directories(folder / "sdk/ndk-bundle");
    const auto sdk = folder / "sdk" / "ndk";
    // Both variables name the same SDK, yet its folders are expected once. The bundle folder comes
    // after all the versioned ones.
    EXPECT_EQ(ndk_candidates(linux_host, lookup({{"ANDROID_HOME", (folder / "sdk").string()},
                                                 {"ANDROID_SDK_ROOT", (folder / "sdk").string()}})),
              (Paths{sdk / "27.9.1", sdk / "27.10.1", sdk / "27.0.1", sdk / "26.1.1", sdk / "25.2.1", sdk / "r21",
                     folder / "sdk/ndk-bundle"}));
}

TEST(NdkDiscovery, NdkVariablesComeFirstWithoutDuplicates) {
    TempFolder folder;
    const auto old_ndk = make_ndk(folder, "old-ndk", "linux-x86_64");
    std::filesystem::create_directories(folder / "sdk/ndk/28.0.0");
    // Two variables give the same NDK and a third a folder that does not exist, so only one entry
    // comes from them, ahead of the SDK's.
    const auto env = lookup({{"ANDROID_NDK_HOME", old_ndk.string()},
                             {"ANDROID_NDK_ROOT", old_ndk.string()},
                             {"ANDROID_NDK", (folder / "missing").string()},
                             {"ANDROID_SDK", (folder / "sdk").string()}});
    EXPECT_EQ(ndk_candidates(linux_host, env), (Paths{old_ndk, folder / "sdk/ndk/28.0.0"}));
    // The newer SDK NDK has no clang, so the variable's NDK is found.
    EXPECT_EQ(find_ndk(linux_host, env), old_ndk);
}

TEST(NdkDiscovery, FindSkipsNdksWithoutAClangForThisHost) {
    TempFolder folder;
    const auto windows_only = make_ndk(folder, "home/Android/Sdk/ndk/27.0.1", "windows-x86_64", "clang.exe");
    const auto linux_ndk = make_ndk(folder, "home/Android/Sdk/ndk/26.0.1", "linux-x86_64");
    // The variable puts the Windows-only NDK first, and the search must pass over it to the one in
    // the default SDK folder under HOME.
    const auto env = lookup({{"HOME", (folder / "home").string()}, {"ANDROID_NDK_ROOT", windows_only.string()}});
    EXPECT_EQ(find_ndk(linux_host, env), linux_ndk);
    // A missing clang gives an empty path, not an error.
    EXPECT_EQ(ndk_clang_path(windows_only, linux_host), std::filesystem::path());
    EXPECT_EQ(ndk_clang_path(windows_only, windows_host),
              windows_only / "toolchains/llvm/prebuilt/windows-x86_64/bin/clang.exe");
    EXPECT_FALSE(find_ndk(linux_host, lookup({})).has_value());
}

TEST(NdkDiscovery, DefaultSdkFolderPerHost) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "Library/Android/sdk/ndk/27.0.1");
    std::filesystem::create_directories(folder / "Android/Sdk/ndk/26.0.1");
    const auto mac_ndk = make_ndk(folder, "Library/Android/sdk/ndk/27.0.1", "darwin-x86_64");
    // Both default layouts exist under the same folder, so a single result proves that each host
    // looks only in its own.
    EXPECT_EQ(ndk_candidates(mac_host, lookup({{"HOME", folder.path().string()}})), Paths{mac_ndk});
    EXPECT_EQ(find_ndk(mac_host, lookup({{"HOME", folder.path().string()}})), mac_ndk);  // darwin-x86_64 on arm64 too
    EXPECT_EQ(ndk_candidates(linux_host, lookup({{"HOME", folder.path().string()}})),
              Paths{folder / "Android/Sdk/ndk/26.0.1"});
    // Windows takes its base from LOCALAPPDATA. The folder holds no clang, which does not matter
    // for listing.
    EXPECT_EQ(ndk_candidates(windows_host, lookup({{"LOCALAPPDATA", folder.path().string()}})),
              Paths{folder / "Android/Sdk/ndk/26.0.1"});
    // No LOCALAPPDATA on Windows: HOME is not used and nothing relative is searched.
    EXPECT_TRUE(ndk_candidates(windows_host, lookup({{"HOME", folder.path().string()}})).empty());
}

}  // namespace
}  // namespace vorn::setup
