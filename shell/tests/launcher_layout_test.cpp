// The launcher's panel layer: every item with its place, size, colour and
// text; the lift without the icon; the button colours for each highlight;
// lengths that keep their proportions through unit_x and unit_y; the hit
// areas; and the ten-row limit of a body.
#include "shell/launcher_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {
namespace {

using desktop::OverlayItem;
using Color = std::array<double, 4>;

// One row of an expected item list. Visibility and rotation have no field because expect_item
// demands the same for all items: visible and not rotated. Lengths that do not apply are 1 in the
// tables, such as the text size of a quad or the width and height of unwrapped text.
struct Expected {
    uint32_t kind;
    double x;
    double y;
    double width;
    double height;
    double text_size;
    Color color;
    std::string text;
    bool wrap;
};

// Uses expectations, not assertions, so one run reports each field that differs. Positions and
// sizes allow for floating-point rounding, but colours are compared exactly, so a colour changed
// in the layout must be changed here to the same literal.
void expect_item(const OverlayItem& item, const Expected& expected) {
    EXPECT_EQ(item.kind, expected.kind);
    EXPECT_TRUE(item.visible);
    EXPECT_DOUBLE_EQ(item.x, expected.x);
    EXPECT_DOUBLE_EQ(item.y, expected.y);
    EXPECT_DOUBLE_EQ(item.width, expected.width);
    EXPECT_DOUBLE_EQ(item.height, expected.height);
    EXPECT_EQ(item.rotation, 0);
    EXPECT_DOUBLE_EQ(item.text_size, expected.text_size);
    EXPECT_EQ(item.color, expected.color);
    EXPECT_EQ(item.text, expected.text);
    EXPECT_EQ(item.wrap, expected.wrap);
}

// The sizes must match before the loop, which uses one index for both lists. A failed assertion
// leaves only this helper, so the calling test goes on to its next statement.
void expect_items(const std::vector<OverlayItem>& items, const std::vector<Expected>& expected) {
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        expect_item(items[i], expected[i]);
    }
}

// x is fixed at 480, the middle of the 960 wide panel, because the buttons are stacked in a single
// column. The tests pass the size of the border, not of the smaller face, so the rim of a button
// can be hit too.
void expect_button(const LauncherButton& button, int32_t id, const std::string& label, double y, double width,
                   double height) {
    EXPECT_EQ(button.button, id);
    EXPECT_EQ(button.label, label);
    EXPECT_DOUBLE_EQ(button.x, 480);
    EXPECT_DOUBLE_EQ(button.y, y);
    EXPECT_DOUBLE_EQ(button.width, width);
    EXPECT_DOUBLE_EQ(button.height, height);
}

constexpr uint32_t quad = desktop::overlay_quad;
constexpr uint32_t text = desktop::overlay_text;
constexpr uint32_t icon = desktop::overlay_icon;

// These colours recur across the tables. Amber serves both the heading and the label of a
// recommended button, and pale blue serves ordinary titles and plain button labels.
const Color backdrop{0.024, 0.04, 0.1, 1};
const Color amber{1.0, 0.69, 0.16, 1};
const Color pale_blue{0.86, 0.88, 1.0, 1};
const Color error_red{1.0, 0.52, 0.42, 1};
const Color dim_blue{0.62, 0.66, 0.78, 1};

// Idle colours of a recommended and of a plain button: border, face, label.
const Color idle_primary_border{0.9, 0.72, 0.3, 1};
const Color idle_primary_face{0.1, 0.09, 0.06, 1};
const Color idle_plain_border{0.2, 0.34, 0.72, 1};
const Color idle_plain_face{0.035, 0.055, 0.15, 1};

// The order of the choices is the order of the rows: button 0 is plain and on top, button 1 is
// recommended and below it. The index arithmetic in the later tests relies on this.
LauncherMessage two_choice_message(NoticeKind kind, std::string title, std::string body) {
    LauncherMessage message;
    message.kind = kind;
    message.title = std::move(title);
    message.body = std::move(body);
    message.choices = {{0, "Select ROM", false}, {1, "Select game module", true}};
    return message;
}

// Positions are centres and y grows upwards: the backdrop at 480, 360 covers 960 by 720, the icon
// sits near the top at 585 and the body near the bottom at 105. Order matters because later items
// are drawn over earlier ones. Each button is a border, then a face 4 units smaller both ways,
// which leaves a rim of 2 units on each side, then the label.
TEST(LauncherLayout, EmitsEveryItemInDrawingOrderWithTheIcon) {
    const LauncherMessage message =
        two_choice_message(NoticeKind::progress, "Choose your NTSC-U ROM and the game module", "first\nsecond");
    const LauncherLayout layout = layout_launcher(message, true, 1, 1, {});

    expect_items(layout.items,
                 {
                     {quad, 480, 360, 960, 720, 1, backdrop, "", false},
                     {icon, 480, 585, 150, 150, 1, {1, 1, 1, 1}, "", false},
                     {text, 480, 450, 1, 1, 4.0, amber, "DUNEHAVEN 64", false},
                     {text, 480, 372, 1, 1, 1.5, pale_blue, "Choose your NTSC-U ROM and the game module", false},
                     {quad, 480, 288, 404, 58, 1, idle_plain_border, "", false},
                     {quad, 480, 288, 400, 54, 1, idle_plain_face, "", false},
                     {text, 480, 288, 1, 1, 1.3, pale_blue, "Select ROM", false},
                     {quad, 480, 218, 404, 58, 1, idle_primary_border, "", false},
                     {quad, 480, 218, 400, 54, 1, idle_primary_face, "", false},
                     {text, 480, 218, 1, 1, 1.3, amber, "Select game module", false},
                     {text, 480, 105, 840, 1, 0.95, dim_blue, "first\nsecond", true},
                 });
    ASSERT_EQ(layout.buttons.size(), 2u);
    expect_button(layout.buttons[0], 0, "Select ROM", 288, 404, 58);
    expect_button(layout.buttons[1], 1, "Select game module", 218, 404, 58);
}

// Without the icon, the heading, title and status body move up by 55: 450 becomes 505, 372 becomes
// 427 and 332 becomes 387. The message has no choices, so there are neither button items nor hit
// areas.
TEST(LauncherLayout, StatusWithoutIconLiftsEverythingAboveTheButtons) {
    LauncherMessage message;
    message.kind = NoticeKind::status;
    message.title = "Paused";
    message.body = "Starting game...";
    const LauncherLayout layout = layout_launcher(message, false, 1, 1, {});

    expect_items(layout.items, {
                                   {quad, 480, 360, 960, 720, 1, backdrop, "", false},
                                   {text, 480, 505, 1, 1, 4.0, amber, "DUNEHAVEN 64", false},
                                   {text, 480, 427, 1, 1, 1.5, pale_blue, "Paused", false},
                                   {text, 480, 387, 840, 1, 1.1, pale_blue, "Starting game...", true},
                               });
    EXPECT_TRUE(layout.buttons.empty());
}

TEST(LauncherLayout, PlacesTitleRowsAndBodyByIconAndKind) {
    struct Case {
        const char* name;
        bool has_icon;
        NoticeKind kind;
        Color title_color;
        double title_y;
        double first_row_y;
        double body_y;
        double body_size;
    };
    // Two rules meet here. A missing icon lifts the title and button rows by 55 for all three
    // kinds. The body moves with them only for a status, where it sits 40 below the title (372 -
    // 332 and 427 - 387) in the larger size 1.1. For an error or progress it stays at 105 with
    // size 0.95.
    const Case cases[] = {
        {"error with icon", true, NoticeKind::error, error_red, 372, 288, 105, 0.95},
        {"error without icon: the body stays at the bottom", false, NoticeKind::error, error_red, 427, 343, 105,
         0.95},
        {"progress without icon", false, NoticeKind::progress, pale_blue, 427, 343, 105, 0.95},
        {"status with icon", true, NoticeKind::status, pale_blue, 372, 288, 332, 1.1},
        {"status without icon", false, NoticeKind::status, pale_blue, 427, 343, 387, 1.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherLayout layout = layout_launcher(two_choice_message(c.kind, "T", "B"), c.has_icon, 1, 1, {});
        // The icon takes one place in the list, so the title is item 3 with it and item 2 without.
        // From there, title + 1 is the first border, title + 4 the second border and title + 7 the
        // body, which makes title + 8 items in all.
        const std::size_t title = c.has_icon ? 3 : 2;
        ASSERT_EQ(layout.items.size(), title + 8);
        EXPECT_EQ(layout.items[title].color, c.title_color);
        EXPECT_DOUBLE_EQ(layout.items[title].y, c.title_y);
        EXPECT_DOUBLE_EQ(layout.items[title + 1].y, c.first_row_y);
        // Rows are 70 apart at unit scale, so a first row at 343 puts the second at 273. The hit
        // area has to move together with the drawn border.
        EXPECT_DOUBLE_EQ(layout.items[title + 4].y, c.first_row_y - 70);
        EXPECT_DOUBLE_EQ(layout.buttons.at(1).y, c.first_row_y - 70);
        EXPECT_DOUBLE_EQ(layout.items.back().y, c.body_y);
        EXPECT_DOUBLE_EQ(layout.items.back().text_size, c.body_size);
    }
}

// A pressed button looks the same whether it is recommended or not, while the hovered and idle
// colours differ between the two. Each button is judged by itself, so one can be hovered while the
// other is pressed.
TEST(LauncherLayout, ButtonColoursFollowTheHighlight) {
    struct Case {
        const char* name;
        LauncherHighlight highlight;
        std::array<Color, 3> rom;     // border, face, label of the plain ROM button
        std::array<Color, 3> module;  // of the recommended module button
    };
    const std::array<Color, 3> pressed{{{1.0, 0.82, 0.4, 1}, {0.95, 0.69, 0.16, 1}, {0.03, 0.04, 0.1, 1}}};
    const std::array<Color, 3> hovered_primary{{{1.0, 0.82, 0.4, 1}, {0.22, 0.16, 0.05, 1}, amber}};
    const std::array<Color, 3> hovered_plain{{{0.45, 0.6, 1.0, 1}, {0.07, 0.1, 0.26, 1}, pale_blue}};
    const std::array<Color, 3> idle_primary{{idle_primary_border, idle_primary_face, amber}};
    const std::array<Color, 3> idle_plain{{idle_plain_border, idle_plain_face, pale_blue}};
    // A highlight is written as hovered, then pressed. {1, 1} names the same button twice and must
    // show it pressed. Ids 7 and -1 match no button, so both stay idle.
    const Case cases[] = {
        {"idle", {}, idle_plain, idle_primary},
        {"plain button hovered", {0, std::nullopt}, hovered_plain, idle_primary},
        {"recommended button hovered", {1, std::nullopt}, idle_plain, hovered_primary},
        {"plain button pressed", {std::nullopt, 0}, pressed, idle_primary},
        {"recommended button pressed", {std::nullopt, 1}, idle_plain, pressed},
        {"pressed wins over hovered", {1, 1}, idle_plain, pressed},
        {"one hovered, the other pressed", {0, 1}, hovered_plain, pressed},
        {"unknown buttons", {7, -1}, idle_plain, idle_primary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherLayout layout =
            layout_launcher(two_choice_message(NoticeKind::progress, "T", ""), true, 1, 1, c.highlight);
        // The body is empty and adds no item, so there are 10 items and not 11. The buttons keep
        // their places because the body comes last.
        ASSERT_EQ(layout.items.size(), 10u);
        for (std::size_t part = 0; part < 3; ++part) {
            // Item 4 is the first border and item 7 the second; adding part steps through border,
            // face and label in the order of the colour arrays.
            EXPECT_EQ(layout.items[4 + part].color, c.rom[part]) << "ROM button part " << part;
            EXPECT_EQ(layout.items[7 + part].color, c.module[part]) << "module button part " << part;
        }
    }
}

// Widths follow unit_x, and heights and the row distance follow unit_y, so shapes keep their
// proportions on an output that is not square. The first row's y, the icon's centre, the label
// size and the full-panel backdrop do not scale.
TEST(LauncherLayout, ProportionalLengthsScaleWithTheUnits) {
    struct Case {
        const char* name;
        double unit_x;
        double unit_y;
    };
    // With unit_x 0.5 the icon is 75 by 150 in panel units and a border 202 by 58. With unit_y 0.8
    // the icon is 150 by 120.
    const Case cases[] = {
        {"square output", 1, 1},
        {"wide output", 0.5, 1},
        {"tall output", 1, 0.8},
    };
    const char* labels[] = {"Select ROM", "Select game module"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherLayout layout =
            layout_launcher(two_choice_message(NoticeKind::error, "T", "B"), true, c.unit_x, c.unit_y, {});
        ASSERT_EQ(layout.items.size(), 11u);
        const OverlayItem& icon_item = layout.items[1];
        EXPECT_DOUBLE_EQ(icon_item.width, 150 * c.unit_x);
        EXPECT_DOUBLE_EQ(icon_item.height, 150 * c.unit_y);
        EXPECT_DOUBLE_EQ(icon_item.y, 585);
        for (std::size_t row = 0; row < 2; ++row) {
            // The first row stays at 288 for any unit. With unit_y 0.8 the distance shrinks to 56,
            // so the second row is at 232.
            const double y = 288 - 70 * c.unit_y * static_cast<double>(row);
            const OverlayItem& border = layout.items[4 + 3 * row];
            const OverlayItem& face = layout.items[5 + 3 * row];
            EXPECT_DOUBLE_EQ(border.y, y);
            EXPECT_DOUBLE_EQ(border.width, 404 * c.unit_x);
            EXPECT_DOUBLE_EQ(border.height, 58 * c.unit_y);
            EXPECT_DOUBLE_EQ(face.width, 400 * c.unit_x);
            EXPECT_DOUBLE_EQ(face.height, 54 * c.unit_y);
            EXPECT_DOUBLE_EQ(layout.items[6 + 3 * row].text_size, 1.3);
            expect_button(layout.buttons.at(row), static_cast<int32_t>(row), labels[row], y, 404 * c.unit_x,
                          58 * c.unit_y);
        }
        // The width at which the body wraps scales like other widths: 840 becomes 420 with unit_x
        // 0.5.
        EXPECT_DOUBLE_EQ(layout.items.back().width, 840 * c.unit_x);
        EXPECT_DOUBLE_EQ(layout.items[0].width, 960);
        EXPECT_DOUBLE_EQ(layout.items[0].height, 720);
    }
}

// `count` copies of `text`.
std::string repeated(std::string_view text, std::size_t count) {
    // Whole strings are appended, so a character of several bytes is repeated intact.
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out.append(text);
    return out;
}

// Ten rows of 95 give 950 characters. A line takes as many rows as it needs, and an empty line
// takes one. Lengths count characters and not UTF-8 bytes: 500 two-byte characters are 1000 bytes
// and still fit.
TEST(LauncherLayout, LimitsAnyBodyButAStatusBodyToTenRowsOf95Characters) {
    const std::string twelve_lines = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl";
    // Written as escaped UTF-8 bytes, two for this character and three for the next, so the
    // expected strings do not depend on the encoding of the source.
    const std::string e_acute = "\xC3\xA9";
    const std::string em_dash = "\xE2\x80\x94";
    struct Case {
        const char* name;
        std::string body;
        std::string shown;
    };
    // A line that is itself too long gives up three characters for the dots: 951 becomes 947 plus
    // "...", and with two rows left 190 becomes 187. If the rows run out at the end of a line, the
    // dots are added to that whole line, as in "j...". The 96 y take two rows and the 760 z the
    // other eight, so "w" is dropped. A character across the cut goes entirely: after 947 x no
    // byte of the dash remains.
    const Case cases[] = {
        {"950 characters on one line", std::string(950, 'x'), std::string(950, 'x')},
        {"951 characters on one line", std::string(951, 'x'), std::string(947, 'x') + "..."},
        {"twelve one-character lines", twelve_lines, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj..."},
        {"ten one-character lines", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj"},
        {"empty lines take a row each", "a\n\n\n\n\n\n\n\n\nb\nc", "a\n\n\n\n\n\n\n\n\nb..."},
        {"a line of 96 characters takes two rows",
         std::string(96, 'y') + "\n" + std::string(8 * 95, 'z') + "\nw",
         std::string(96, 'y') + "\n" + std::string(8 * 95, 'z') + "..."},
        {"a long last line is cut to the rows left", "1\n2\n3\n4\n5\n6\n7\n8\n" + std::string(300, 'q'),
         "1\n2\n3\n4\n5\n6\n7\n8\n" + std::string(2 * 95 - 3, 'q') + "..."},
        {"one row left", "1\n2\n3\n4\n5\n6\n7\n8\n9\n" + std::string(96, 'q'),
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n" + std::string(92, 'q') + "..."},
        {"500 two-byte characters", repeated(e_acute, 500), repeated(e_acute, 500)},
        {"950 two-byte characters", repeated(e_acute, 950), repeated(e_acute, 950)},
        {"951 two-byte characters", repeated(e_acute, 951), repeated(e_acute, 947) + "..."},
        {"a three-byte character just before the cut", std::string(946, 'x') + em_dash + std::string(4, 'x'),
         std::string(946, 'x') + em_dash + "..."},
        {"a three-byte character across the cut", std::string(947, 'x') + em_dash + std::string(3, 'x'),
         std::string(947, 'x') + "..."},
        {"96 four-byte characters take two rows",
         repeated("\xF0\x9F\x8E\xAE", 96) + "\n" + std::string(8 * 95, 'z') + "\nw",
         repeated("\xF0\x9F\x8E\xAE", 96) + "\n" + std::string(8 * 95, 'z') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherMessage message = two_choice_message(NoticeKind::error, "Cannot start the game", c.body);
        EXPECT_EQ(layout_launcher(message, true, 1, 1, {}).items.back().text, c.shown);
        // The same message is laid out again with only its kind changed, so any difference in the
        // shown body comes from the kind alone.
        message.kind = NoticeKind::progress;
        EXPECT_EQ(layout_launcher(message, true, 1, 1, {}).items.back().text, c.shown);
        message.kind = NoticeKind::status;
        EXPECT_EQ(layout_launcher(message, true, 1, 1, {}).items.back().text, c.body) << "a status body is whole";
    }
}

}  // namespace
}  // namespace vorn::shell
