// What the launcher panel says: the title, the body and the buttons it
// offers, made fresh every frame from the status line and what the
// application can still accept (a ROM, a game module or both).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/native_api.h"

namespace vorn::shell {

struct LauncherChoice {
    int32_t button = 0;  // 0 choose the ROM, 1 choose the game module
    std::string label;
    bool primary = false;  // the recommended choice, drawn in amber
};

struct LauncherMessage {
    NoticeKind kind = NoticeKind::progress;  // progress, status or error
    std::string title;
    std::string body;
    std::vector<LauncherChoice> choices;
};

// The text without its leading and trailing blanks and line feeds; tabs and
// carriage returns stay.
std::string trim_text(std::string text);

// A status text shows its first line as the title and the rest as the body,
// with no buttons. Any other kind gets the title of what is missing (or the
// error title) and the buttons; a one-line progress text becomes the title.
LauncherMessage make_launcher_message(NoticeKind kind, const std::string& text, const LaunchReadiness& readiness);

}  // namespace vorn::shell
