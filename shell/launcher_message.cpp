/*
 * Builds the panel's message from a notice and the launch readiness, keeping no state between
 * calls. A status notice returns early and never looks at the readiness. For the other kinds
 * module_needed decides which choice is primary and, unless an error sets its own title, what the
 * title asks for.
 */
#include "shell/launcher_message.h"

#include <string>
#include <utility>

namespace vorn::shell {
namespace {

constexpr const char* trimmed_characters = " \n";

// The game module is what is missing: never found, or refused at the last start.
bool module_needed(const LaunchReadiness& readiness) {
    return readiness.module_import_offered && (!readiness.module_found || readiness.module_rejected);
}

std::string readiness_title(bool needs_module, bool rom_copy_present) {
    if (!needs_module) return "Choose your NTSC-U ROM";
    if (rom_copy_present) return "Choose the game module";
    return "Choose your NTSC-U ROM and the game module";
}

}  // namespace

std::string trim_text(std::string text) {
    const std::string::size_type first = text.find_first_not_of(trimmed_characters);
    if (first == std::string::npos) return {};
    // The tail goes first so that `first` stays a valid index: in "\n Hi " it is 2, and the cuts
    // leave "\n Hi", then "Hi".
    text.erase(text.find_last_not_of(trimmed_characters) + 1);
    text.erase(0, first);
    return text;
}

LauncherMessage make_launcher_message(NoticeKind kind, const std::string& text, const LaunchReadiness& readiness) {
    LauncherMessage message;
    if (kind == NoticeKind::status) {
        message.kind = NoticeKind::status;
        const std::string::size_type line_end = text.find('\n');
        message.title = text.substr(0, line_end);
        if (line_end != std::string::npos) message.body = trim_text(text.substr(line_end));
        return message;
    }

    const bool needs_module = module_needed(readiness);
    if (kind == NoticeKind::error) {
        message.kind = NoticeKind::error;
        message.title = "Cannot start the game";
    } else {
        message.title = readiness_title(needs_module, readiness.rom_copy_present);
    }
    message.body = trim_text(text);
    // Tested after trimming, so a trailing line feed does not make a text count as two lines.
    if (kind == NoticeKind::progress && !message.body.empty() && message.body.find('\n') == std::string::npos) {
        message.title = std::move(message.body);
        message.body.clear();
    }

    // Exactly one choice is primary: without an offered import needs_module is false, which leaves
    // it to the ROM.
    message.choices.push_back({0, "Select ROM", !needs_module});
    if (readiness.module_import_offered) message.choices.push_back({1, "Select game module", needs_module});
    return message;
}

}  // namespace vorn::shell
