// What the launcher says: the title over what is missing and the notice
// kind, how a status or progress text splits into title and body, and which
// buttons it offers with exactly one of them recommended.
#include "shell/launcher_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::shell {
namespace {

// Only spaces and line feeds count as blanks. A tab or carriage return is kept and also stops the
// trimming: " \r\n" becomes "\r", and "\t \n" becomes "\t". Text made only of blanks becomes
// empty.
TEST(LauncherTrimText, RemovesOnlyOuterBlanksAndLineFeeds) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {"x", "x"},
        {" \n  \n", ""},
        {"\n\n  Loading ROM...  \n", "Loading ROM..."},
        {"a  \n  b", "a  \n  b"},
        {"\ta\r", "\ta\r"},
        {" \r\n", "\r"},
        {"\t \n", "\t"},
    };
    // The quotes make leading and trailing blanks visible when a row fails.
    for (const Case& c : cases) EXPECT_EQ(trim_text(c.text), c.trimmed) << '"' << c.text << '"';
}

constexpr LaunchReadiness nothing_offered{};
// The four flags stand in the order the names below use: module offered, module found, module
// refused at the last start, ROM copy present.
constexpr LaunchReadiness offered_none_found{true, false, false, false};
constexpr LaunchReadiness offered_found{true, true, false, false};
constexpr LaunchReadiness offered_found_rejected_copy{true, true, true, true};
constexpr LaunchReadiness offered_none_found_copy{true, false, false, true};
constexpr LaunchReadiness not_offered_rejected_copy{false, false, true, true};

// Mirrors the three checked fields of a LauncherChoice, with an equality of its own so that whole
// lists can be compared in a single expectation.
struct Choice {
    int32_t button;
    std::string label;
    bool primary;

    bool operator==(const Choice&) const = default;
};

// Keeps the message's order, so the comparison also fixes which button comes first.
std::vector<Choice> choices_of(const LauncherMessage& message) {
    std::vector<Choice> choices;
    for (const LauncherChoice& choice : message.choices) {
        choices.push_back({choice.button, choice.label, choice.primary});
    }
    return choices;
}

// The same two buttons with and without the recommendation. Id and label stay the same; only the
// primary flag depends on the readiness.
const Choice rom_primary{0, "Select ROM", true};
const Choice rom_secondary{0, "Select ROM", false};
const Choice module_primary{1, "Select game module", true};
const Choice module_secondary{1, "Select game module", false};

// In these rows the module is needed when it is offered and either not found or refused at the
// last start. It is then the recommended choice, and the title asks for it alone if a ROM copy
// exists, or for both if not. Otherwise the ROM is recommended. Without the offer there is no
// module button, even after a refusal.
TEST(LauncherMessage, TitleBodyAndChoicesFollowKindTextAndReadiness) {
    struct Case {
        const char* name;
        NoticeKind kind;
        std::string text;
        LaunchReadiness readiness;
        NoticeKind message_kind;
        std::string title;
        std::string body;
        std::vector<Choice> choices;
    };
    // Progress text is trimmed first: one remaining line becomes the title, while several stay in
    // the body under the readiness title. A status is split at its first line feed without
    // trimming the front, so "\nrest" has an empty title and the body "rest"; only the part after
    // the split is trimmed. An error keeps its fixed title and puts even a single line in the
    // body. A status offers no buttons.
    const Case cases[] = {
        {"nothing to say, no module needed", NoticeKind::progress, "", nothing_offered, NoticeKind::progress,
         "Choose your NTSC-U ROM", "", {rom_primary}},
        {"module offered, none found, no ROM copy", NoticeKind::progress, "", offered_none_found,
         NoticeKind::progress, "Choose your NTSC-U ROM and the game module", "", {rom_secondary, module_primary}},
        {"module offered and found", NoticeKind::progress, "", offered_found, NoticeKind::progress,
         "Choose your NTSC-U ROM", "", {rom_primary, module_secondary}},
        {"module refused at the last start, ROM copy present", NoticeKind::progress, "",
         offered_found_rejected_copy, NoticeKind::progress, "Choose the game module", "",
         {rom_secondary, module_primary}},
        {"no module found, ROM copy present", NoticeKind::progress, "", offered_none_found_copy,
         NoticeKind::progress, "Choose the game module", "", {rom_secondary, module_primary}},
        {"a refusal without the module offer needs no module", NoticeKind::progress, "",
         not_offered_rejected_copy, NoticeKind::progress, "Choose your NTSC-U ROM", "", {rom_primary}},
        {"one-line progress text becomes the title", NoticeKind::progress,
         "  VORN game build [3/5] Generating the game code\n", offered_none_found, NoticeKind::progress,
         "VORN game build [3/5] Generating the game code", "", {rom_secondary, module_primary}},
        {"progress text of two lines stays the body", NoticeKind::progress, "Building\nstep 2 of 5",
         nothing_offered, NoticeKind::progress, "Choose your NTSC-U ROM", "Building\nstep 2 of 5", {rom_primary}},
        {"progress text of blanks only", NoticeKind::progress, " \n ", nothing_offered, NoticeKind::progress,
         "Choose your NTSC-U ROM", "", {rom_primary}},
        {"a one-line text of another kind stays the body", NoticeKind::needs_rom,
         "The game module is installed. Now choose your ROM.", offered_found, NoticeKind::progress,
         "Choose your NTSC-U ROM", "The game module is installed. Now choose your ROM.",
         {rom_primary, module_secondary}},
        {"one-line status", NoticeKind::status, "Loading ROM...", offered_none_found, NoticeKind::status,
         "Loading ROM...", "", {}},
        {"status of several lines", NoticeKind::status, "Paused\n\n Starting game... \n", nothing_offered,
         NoticeKind::status, "Paused", "Starting game...", {}},
        {"status that starts with a line feed", NoticeKind::status, "\nrest", nothing_offered, NoticeKind::status,
         "", "rest", {}},
        {"empty status", NoticeKind::status, "", nothing_offered, NoticeKind::status, "", "", {}},
        {"one-line error stays the body", NoticeKind::error, " ROM size is wrong\n", offered_found,
         NoticeKind::error, "Cannot start the game", "ROM size is wrong", {rom_primary, module_secondary}},
        {"error with the module missing", NoticeKind::error, "Module refused\ndetail", offered_found_rejected_copy,
         NoticeKind::error, "Cannot start the game", "Module refused\ndetail", {rom_secondary, module_primary}},
        {"empty error", NoticeKind::error, "", nothing_offered, NoticeKind::error, "Cannot start the game", "",
         {rom_primary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherMessage message = make_launcher_message(c.kind, c.text, c.readiness);
        // The resulting kind can differ from the one passed in: needs_rom comes back as progress,
        // while its one-line text still stays in the body.
        EXPECT_EQ(message.kind, c.message_kind);
        EXPECT_EQ(message.title, c.title);
        EXPECT_EQ(message.body, c.body);
        EXPECT_EQ(choices_of(message), c.choices);
    }
}

// Covers all 16 flag combinations, including ones the table above leaves out, for three kinds.
// Status is not among them because it has no choices and so no primary one.
TEST(LauncherMessage, ExactlyOneChoiceIsPrimaryForEveryReadiness) {
    for (int flags = 0; flags < 16; ++flags) {
        // Each bit of the counter drives one flag in declaration order; 5, for example, sets the
        // first and the third.
        const LaunchReadiness readiness{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
        for (NoticeKind kind : {NoticeKind::progress, NoticeKind::error, NoticeKind::needs_rom}) {
            const LauncherMessage message = make_launcher_message(kind, "text", readiness);
            // Counting, not stopping at the first match, catches two recommended buttons as well
            // as none.
            int primaries = 0;
            for (const LauncherChoice& choice : message.choices) primaries += choice.primary ? 1 : 0;
            EXPECT_EQ(primaries, 1) << "readiness flags " << flags << ", kind " << static_cast<int>(kind);
            // The number of buttons depends on the module offer alone, not on what was found,
            // refused or copied.
            EXPECT_EQ(message.choices.size(), readiness.module_import_offered ? 2u : 1u);
        }
    }
}

}  // namespace
}  // namespace vorn::shell
