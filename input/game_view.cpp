#include "input/game_view.h"

namespace vorn::input {

bool GameView::shows_other_ui() const { return ui_mode && *ui_mode != "game"; }

}  // namespace vorn::input
