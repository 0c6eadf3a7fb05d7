/*
 * Checks how an open-file request runs an outside dialog program and turns its exit code and
 * output into an answer. FakeDialog plays the part of zenity or kdialog: a test sets what it
 * prints and returns, asks for a file, then compares both the answer and the arguments the program
 * was given. Answers arrive on another thread through DialogAnswer, which ask waits for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/file_dialog.h"
#include "platform/tests/support/dialog_answer.h"
#include "platform/window.h"
#include "testing/fake_dialog/fake_dialog.h"
#include "testing/virtual_display/virtual_display.h"

namespace vorn::platform {
namespace {

using testing::DialogAnswer;
using Kind = DialogAnswer::Kind;
using vorn::testing::FakeDialog;

// One filter lists several extensions and one is the bare star, because they are written
// differently: so becomes *.so, but * stays *.
const std::vector<DialogFilter> module_filters = {{"Game module", "so;dylib;dll"}, {"All files", "*"}};

// The callback writes to the answer through a pointer, so the answer must outlive the request. A
// failed wait returns only from this helper and not from the calling test.
void ask(DialogAnswer& answer, const std::vector<DialogFilter>& filters = {}, Window* parent = nullptr) {
    show_open_file_dialog(DialogAnswer::receive, &answer, parent, filters);
    ASSERT_TRUE(answer.wait());
}

TEST(FileDialog, ZenityAnswersAreReadFromItsExitCodeAndStandardOutput) {
    const struct {
        const char* name;
        // Only the line end is dropped from the output: "/tmp/a " keeps its blank. Exit code 1 is
        // a cancel, 5 a failure, and 0 with an empty line also a failure.
        std::string output;
        int exit_code;
        Kind kind;
        std::string path_or_error;
    } cases[] = {
        {"chosen", "/home/user/my rom.z64\n", 0, Kind::file, "/home/user/my rom.z64"},
        {"blanks are part of the name", "/tmp/a \n", 0, Kind::file, "/tmp/a "},
        {"cancelled", "", 1, Kind::cancel, ""},
        {"failed", "", 5, Kind::failure, "zenity failed with exit code 5"},
        {"no file named", "\n", 0, Kind::failure, "zenity named no file"},
    };
    FakeDialog fake;
    for (const auto& item : cases) {
        fake.answer(item.output, item.exit_code);
        // A fresh answer for each case, so nothing carries over from the one before.
        DialogAnswer answer;
        ask(answer);
        EXPECT_EQ(answer.kind, item.kind) << item.name;
        EXPECT_EQ(answer.kind == Kind::failure ? answer.error : answer.path, item.path_or_error) << item.name;
        // The output holds just a path, so the filter stays unknown even when a file was chosen.
        EXPECT_EQ(answer.filter, -1) << item.name;
        EXPECT_NE(answer.thread, std::this_thread::get_id()) << item.name;
        EXPECT_EQ(fake.arguments(), std::vector<std::string>{"--file-selection"}) << item.name;
    }
    cancel_dialogs();
}

TEST(FileDialog, FiltersBecomeZenityFileFilters) {
    FakeDialog fake;
    fake.answer("/x/vorn-game.so\n", 0);
    DialogAnswer answer;
    ask(answer, module_filters);
    EXPECT_EQ(answer.path, "/x/vorn-game.so");
    EXPECT_EQ(fake.arguments(), (std::vector<std::string>{"--file-selection",
                                                          "--file-filter=Game module | *.so *.dylib *.dll",
                                                          "--file-filter=All files | *"}));
    cancel_dialogs();
}

TEST(FileDialog, KdialogServesWhenZenityIsMissing) {
    FakeDialog fake({"kdialog"});
    ::setenv("HOME", "/home/someone", 1);
    fake.answer("/home/someone/vorn-game.so\n", 0);
    DialogAnswer with_filters;
    ask(with_filters, module_filters);
    EXPECT_EQ(fake.last_program(), "kdialog");
    EXPECT_EQ(with_filters.path, "/home/someone/vorn-game.so");
    // Kdialog takes its filters as one argument, patterns before the name and a newline between
    // filters. The start folder comes first because arguments go by position; without filters it
    // is left out too, as checked below.
    EXPECT_EQ(fake.arguments(), (std::vector<std::string>{"--getopenfilename", "/home/someone",
                                                          "*.so *.dylib *.dll|Game module\n*|All files"}));
    fake.answer("", 1);
    DialogAnswer cancelled;
    ask(cancelled);
    EXPECT_EQ(cancelled.kind, Kind::cancel);
    EXPECT_EQ(fake.arguments(), std::vector<std::string>{"--getopenfilename"});
    cancel_dialogs();
}

TEST(FileDialog, WithoutADialogProgramTheAnswerIsAFailureThatSaysSo) {
    // An explicit empty list, because a FakeDialog made without arguments provides zenity.
    FakeDialog none(std::vector<std::string>{});
    DialogAnswer answer;
    ask(answer);
    EXPECT_EQ(answer.kind, Kind::failure);
    EXPECT_EQ(answer.error,
              "File dialogs are unavailable: neither zenity nor kdialog was found. Install zenity or kdialog");
    cancel_dialogs();
}

TEST(FileDialog, CancellingEndsARunningDialogAsACancel) {
    FakeDialog fake;
    // An answer that comes after the test's timeout: a cancel that waited
    // for it would not end the test.
    fake.delay(1000);
    fake.answer("/never/chosen\n", 0);
    DialogAnswer answer;
    // Called directly, since ask would block until the dialog has answered.
    show_open_file_dialog(DialogAnswer::receive, &answer, nullptr, {});
    // Wait until the program runs, then end it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The name stays empty until the program has started. If the deadline passes first, the
    // assertion below fails instead of the loop running forever.
    while (fake.last_program().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(fake.last_program(), "zenity");
    cancel_dialogs();
    EXPECT_EQ(answer.answers, 1);  // answered before cancel_dialogs returned
    EXPECT_EQ(answer.kind, Kind::cancel);
}

TEST(FileDialog, AParentWindowMakesTheDialogModalAboveIt) {
    vorn::testing::use_virtual_display();
    ASSERT_TRUE(init(init_video)) << last_error();
    const std::unique_ptr<Window> window = Window::create("parent", 320, 240, 0);
    ASSERT_NE(window, nullptr) << last_error();
    // The id goes into the attach argument as a decimal number, so zero would name no window.
    ASSERT_NE(window->native_id(), 0u);
    FakeDialog fake;
    // The dialog just cancels, as only its arguments matter here.
    fake.answer("", 1);
    DialogAnswer answer;
    ask(answer, {}, window.get());
    EXPECT_EQ(fake.arguments(), (std::vector<std::string>{"--file-selection", "--modal",
                                                          "--attach=" + std::to_string(window->native_id())}));
    cancel_dialogs();
    shutdown();
}

}  // namespace
}  // namespace vorn::platform
