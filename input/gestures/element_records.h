// A press on one of the game's own screen elements (menu, map, back, prev,
// next), as the gesture recognizer tracks it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace vorn::input {

struct ElementPress {
    std::string pointer;  // the pointer that pressed
    std::string element;  // the element's name
    std::string screen;    // the screen name at the press
    std::set<std::string> pointers;  // pointers taking part
    bool spoiled = false;
};

// What a pointer event did to the screen elements.
struct ElementHit {
    bool handled = false;  // the event is consumed
    uint32_t buttons = 0;  // the element's buttons when activated
    bool activated = false;  // a press on an element completed
};

}  // namespace vorn::input
