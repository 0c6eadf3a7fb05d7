// A stand-in for the game's own menus, plugged into the closed-loop guest
// through its responders: it shows a screen (mode, token, items, bounds,
// carousel) with an interface report that advances every field, and moves
// its selection one step per new press of the D-pad or the stick after a
// delay, as the game does. It can ignore moves; tests drop, shift or change
// items and screens by editing the view between fields.
#pragma once

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "input/controller_state.h"
#include "input/game_view.h"
#include "input/gestures/gesture_recognizer.h"
#include "closed_loop_guest.h"

namespace vorn::input::test_support {

class MenuGuest {
public:
    // Registers itself with the guest, which must outlive it; the guest keeps
    // showing its game screen until show() is called.
    explicit MenuGuest(ClosedLoopGuest& guest);
    MenuGuest(const MenuGuest&) = delete;
    MenuGuest& operator=(const MenuGuest&) = delete;

    // Switches to a screen with no items, bounds or carousel yet.
    void show(const std::string& mode, std::optional<double> token, double width = 640, double height = 480);
    GameView& view() { return guest_.view; }

    // A new press: its field and what it pressed.
    struct Press {
        double field = 0;
        int32_t buttons = 0;
        double stick_x = 0;
        double stick_y = 0;
    };

    double delay = 3;            // fields from a new press to the selection's move
    bool ignores_moves = false;  // presses are seen but the selection stays
    double nav_group = 1;        // the group whose selection the D-pad and stick move
    double carousel_busy = 10;   // fields the carousel is not ready after it turned
    std::vector<Press> presses;  // every new press, in order

private:
    void respond(const ControllerState& state);
    void move_selection(const Press& press);
    void turn_carousel(int step);

    ClosedLoopGuest& guest_;
    ControllerState previous_;
    std::deque<Press> pending_;
    double carousel_ready_at_ = 0;
};

// An item of a group at a rectangle, with nothing optional set.
UiItem menu_item(double id, double group, double x0, double y0, double x1, double y1);
// A vertical list of count items of a group, 20 units tall each from y 40,
// x 100 to 300, ids from 0; the item `selected` is selected.
std::vector<UiItem> vertical_list(int count, double group, double selected);
// The carousel's six entries (group 5, ids 0 to 5) side by side, 40 wide from
// x 40 at y 200 to 260, with `selected` selected; and the carousel around them.
std::vector<UiItem> carousel_entries(double selected);
UiCarousel carousel_around(double selected, bool ready);

// A recognizer playing against a menu guest that starts on the game screen.
struct MenuRig {
    GestureRecognizer recognizer;
    ClosedLoopGuest guest{160, 120};
    MenuGuest menu{guest};

    std::vector<Frame> run(const std::vector<PointerEvent>& events, double end, const FieldHook& hook = {}) {
        return run_script(recognizer, guest, events, end, hook);
    }
};

// Runs of consecutive fields with one non-zero controller state.
struct Step {
    double first = 0;
    double count = 0;
    int32_t buttons = 0;
    double stick_x = 0;
    double stick_y = 0;

    bool operator==(const Step&) const = default;
};
std::vector<Step> steps(const std::vector<Frame>& frames);
std::ostream& operator<<(std::ostream& out, const Step& step);

}  // namespace vorn::input::test_support
