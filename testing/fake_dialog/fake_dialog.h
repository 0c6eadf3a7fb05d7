// A stand-in for the desktop's file-dialog program: a script named zenity or
// kdialog in a scratch folder that becomes the whole PATH of the test
// process. It records its arguments, then prints the prepared answer on
// standard output (a warning on standard error) and exits with the prepared
// code, after an optional delay.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorn::testing {

class FakeDialog {
public:
    // `programs`: the names to provide ("zenity", "kdialog" or both; none
    // leaves PATH without any dialog program).
    explicit FakeDialog(const std::vector<std::string>& programs = {"zenity"});
    ~FakeDialog();
    FakeDialog(const FakeDialog&) = delete;
    FakeDialog& operator=(const FakeDialog&) = delete;

    // What the next runs print on standard output and their exit code.
    void answer(const std::string& output, int exit_code);
    // Seconds to wait before answering.
    void delay(double seconds);

    // The arguments of the last run, or empty before any.
    std::vector<std::string> arguments() const;
    // The name of the program that ran last ("zenity" or "kdialog"); empty
    // before any run.
    std::string last_program() const;
    // Whether the last run has answered and is exiting.
    bool finished() const;
    // A scratch folder for the test's own files, removed with the fake.
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::string saved_path_;
    bool had_path_ = false;
};

}  // namespace vorn::testing
