/*
 * Turns a launcher message into a list of overlay items to draw and a list of button rectangles.
 * Positions are centres in a space 960 wide and 720 high, with y growing upwards. Items are added
 * from back to front: the backdrop, the icon if there is one, the headings, three items for each
 * choice and last the body text. The unit factors scale the icon, the buttons, the row spacing and
 * the wrap width, while text sizes and the other positions stay fixed. No state is kept between
 * calls, so hover and press colours come from the highlight passed in.
 */
#include "shell/launcher_layout.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::shell {
namespace {

using Color = std::array<double, 4>;

constexpr double centre_x = 480;
// Without the icon everything above the buttons moves up by this much.
constexpr double no_icon_lift = 55;
constexpr double first_row_y = 288;
constexpr double row_spacing = 70;
// The border is a filled quad behind a slightly smaller face, so 404 by 58 against 400 by 54
// leaves a rim of 2 on each side.
constexpr double border_width = 404;
constexpr double border_height = 58;
constexpr double face_width = 400;
constexpr double face_height = 54;
constexpr double body_wrap_width = 840;
constexpr double plain_body_y = 105;

// A body other than a status body shows at most this many rows of this many characters.
constexpr std::size_t body_rows = 10;
constexpr std::size_t row_characters = 95;

constexpr Color backdrop_color{0.024, 0.04, 0.1, 1};
constexpr Color white{1, 1, 1, 1};
constexpr Color amber{1.0, 0.69, 0.16, 1};
constexpr Color pale_blue{0.86, 0.88, 1.0, 1};
constexpr Color error_color{1.0, 0.52, 0.42, 1};
constexpr Color plain_body_color{0.62, 0.66, 0.78, 1};

struct ChoiceColors {
    Color border;
    Color face;
    Color label;
};

// Pressed wins over hovered, and hovered over the resting colours. A pressed choice looks the same
// whether it is primary or not.
ChoiceColors choice_colors(const LauncherChoice& choice, const LauncherHighlight& highlight) {
    if (highlight.pressed == choice.button) return {{1.0, 0.82, 0.4, 1}, {0.95, 0.69, 0.16, 1}, {0.03, 0.04, 0.1, 1}};
    if (highlight.hovered == choice.button) {
        if (choice.primary) return {{1.0, 0.82, 0.4, 1}, {0.22, 0.16, 0.05, 1}, amber};
        return {{0.45, 0.6, 1.0, 1}, {0.07, 0.1, 0.26, 1}, pale_blue};
    }
    if (choice.primary) return {{0.9, 0.72, 0.3, 1}, {0.1, 0.09, 0.06, 1}, amber};
    return {{0.2, 0.34, 0.72, 1}, {0.035, 0.055, 0.15, 1}, pale_blue};
}

desktop::OverlayItem quad(double x, double y, double width, double height, const Color& color) {
    desktop::OverlayItem item;
    item.kind = desktop::overlay_quad;
    item.visible = true;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.text_size = 1;
    item.color = color;
    return item;
}

desktop::OverlayItem text(double x, double y, double text_size, const Color& color, std::string content) {
    desktop::OverlayItem item;
    item.kind = desktop::overlay_text;
    item.visible = true;
    item.x = x;
    item.y = y;
    item.width = 1;
    item.height = 1;
    item.text_size = text_size;
    item.color = color;
    item.text = std::move(content);
    return item;
}

// Here the item's width is the wrap width, where text() leaves it at 1.
desktop::OverlayItem wrapped_text(double x, double y, double text_size, const Color& color, std::string content,
                                  double wrap_width) {
    desktop::OverlayItem item = text(x, y, text_size, color, std::move(content));
    item.width = wrap_width;
    item.wrap = true;
    return item;
}

// Continuation bytes have the top bits 10. In the two-byte sequence C3 A9 the first byte gives C0
// and starts a character, the second gives 80 and continues it.
bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Characters of UTF-8 text: every byte but the continuation bytes of a
// multi-byte sequence starts one.
std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char byte) { return !continues_character(byte); }));
}

// The first `count` characters of the text, never ending inside a sequence.
std::string_view first_characters(std::string_view text, std::size_t count) {
    // The loop stops at the start of the character after the last one kept, so that one's
    // continuation bytes are included. For C3 A9 61 and a count of 1, `end` stops at 2.
    std::size_t end = 0;
    std::size_t kept = 0;
    for (; end < text.size(); ++end) {
        if (continues_character(text[end])) continue;
        if (kept == count) break;
        ++kept;
    }
    return text.substr(0, end);
}

// Keeps the body to ten rows of 95 characters; a cut body ends in "..."
// right after the last character kept.
std::string limit_body(std::string_view body) {
    std::string out;
    std::size_t rows = 0;
    while (true) {
        const std::size_t line_end = body.find('\n');
        const std::string_view line = body.substr(0, line_end);
        // Rounds up to whole rows, and an empty line still takes one: 95 characters need 1 row, 96
        // need 2.
        const std::size_t need =
            std::max<std::size_t>(1, (character_count(line) + row_characters - 1) / row_characters);
        if (rows + need > body_rows) {
            // `rows` never exceeds body_rows, so the subtraction cannot wrap. With 8 rows used, a
            // line of 300 characters needs 4, the room is 190, and 187 characters plus the dots
            // are kept.
            const std::size_t room = (body_rows - rows) * row_characters;
            if (room > 3) {
                out.append(first_characters(line, room - 3));
            } else if (!out.empty() && out.back() == '\n') {
                // With all ten rows used there is no room for this line, so the line break added
                // after the previous one is removed and the dots follow its text.
                out.pop_back();
            }
            out.append("...");
            return out;
        }
        out.append(line);
        rows += need;
        // The last line has no line break after it. A body that ends in a line break has an empty
        // last line, which counts as a row.
        if (line_end == std::string_view::npos) return out;
        out.push_back('\n');
        body.remove_prefix(line_end + 1);
    }
}

}  // namespace

LauncherLayout layout_launcher(const LauncherMessage& message, bool has_icon, double unit_x, double unit_y,
                               const LauncherHighlight& highlight) {
    const double lift = has_icon ? 0 : no_icon_lift;
    LauncherLayout layout;
    // Five covers the backdrop, the icon, the two headings and the body; each choice adds a
    // border, a face and a label.
    layout.items.reserve(5 + 3 * message.choices.size());
    layout.buttons.reserve(message.choices.size());

    layout.items.push_back(quad(centre_x, 360, 960, 720, backdrop_color));
    if (has_icon) {
        desktop::OverlayItem icon = quad(centre_x, 585, 150 * unit_x, 150 * unit_y, white);
        icon.kind = desktop::overlay_icon;
        layout.items.push_back(std::move(icon));
    }
    layout.items.push_back(text(centre_x, 450 + lift, 4.0, amber, "DUNEHAVEN 64"));
    const Color& title_color = message.kind == NoticeKind::error ? error_color : pale_blue;
    layout.items.push_back(text(centre_x, 372 + lift, 1.5, title_color, message.title));

    for (std::size_t i = 0; i < message.choices.size(); ++i) {
        const LauncherChoice& choice = message.choices[i];
        // The lift moves the rows as well: at a vertical unit of 1 they lie at 288, 218 and 148
        // with the icon, and start at 343 without it.
        const double y = first_row_y + lift - row_spacing * unit_y * static_cast<double>(i);
        const ChoiceColors colors = choice_colors(choice, highlight);
        layout.items.push_back(quad(centre_x, y, border_width * unit_x, border_height * unit_y, colors.border));
        layout.items.push_back(quad(centre_x, y, face_width * unit_x, face_height * unit_y, colors.face));
        layout.items.push_back(text(centre_x, y, 1.3, colors.label, choice.label));
        // The button takes the border's rectangle, not the face's, so it covers the whole drawn
        // area including the rim.
        layout.buttons.push_back(
            {choice.button, choice.label, centre_x, y, border_width * unit_x, border_height * unit_y});
    }

    if (!message.body.empty()) {
        // A status body sits just below the title, moves with the lift and is not cut. Any other
        // body has a fixed place lower down and goes through limit_body.
        if (message.kind == NoticeKind::status) {
            layout.items.push_back(
                wrapped_text(centre_x, 332 + lift, 1.1, pale_blue, message.body, body_wrap_width * unit_x));
        } else {
            layout.items.push_back(wrapped_text(centre_x, plain_body_y, 0.95, plain_body_color,
                                                limit_body(message.body), body_wrap_width * unit_x));
        }
    }
    return layout;
}

}  // namespace vorn::shell
