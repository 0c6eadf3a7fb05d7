// What the menu automation knows of the game's screens: the item groups it
// treats apart and the screen tokens with rules of their own. Other groups
// are navigated alike.
#pragma once

namespace vorn::input {

// Item groups.
inline constexpr double group_entry = 1;  // menu entries; id 1 on the campaign menu is the two-player entry
inline constexpr double group_tab = 2;    // tabs; the selected one is the current tab
inline constexpr double group_on_tab = 3;  // entries that live on a tab
inline constexpr double group_menu_button = 4;  // the game screen's own command menu
inline constexpr double group_carousel = 5;  // the campaign carousel's entries
inline constexpr double group_result = 6;  // choices of the results screen

// Screen tokens.
inline constexpr double campaign_token = 256;  // the menu with the carousel
inline constexpr double pages_token = 264;  // a menu that turns pages by swipes
inline constexpr double two_player_token = 267;

// The briefing turns pages by swipes in this guest mode.
inline constexpr double pages_briefing_mode = 4;

// The two-player entry of the campaign menu.
inline constexpr double two_player_entry = 1;

}  // namespace vorn::input
