/*
 * Holds the one annotation state of the process, which a take drains and a reset replaces under
 * hook_mutex. annotation_state() takes no lock itself, so its caller must hold the mutex while it
 * uses the reference.
 */
#include "desktop/game/ui_annotations.h"

#include <utility>

#include "desktop/game/annotation_state.h"

namespace vorn::desktop::game {

std::mutex hook_mutex;

namespace {
AnnotationState state;
}  // namespace

AnnotationState& annotation_state() {
    return state;
}

void reset_annotation_state() {
    std::lock_guard lock(hook_mutex);
    state = AnnotationState{};
}

UiAnnotations take_ui_annotations() {
    std::lock_guard lock(hook_mutex);
    // The exchange leaves an empty record for the next task. The group7 items are copied and
    // ui_flag is kept, so both appear again in later takes until something changes them.
    UiAnnotations result = std::exchange(state.pending, UiAnnotations{});
    result.items.insert(result.items.end(), state.group7_items.begin(), state.group7_items.end());
    result.ui_flag = state.ui_flag;
    state.menu_items.clear();
    return result;
}

}  // namespace vorn::desktop::game
