// The process-wide record the UI hooks fill, guarded by hook_mutex.
#pragma once

#include <cstddef>
#include <vector>

#include "desktop/game/ui_annotations.h"

namespace vorn::desktop::game {

// Lists take an element only while below these sizes; a full list drops it.
inline constexpr size_t max_ui_items = 64;
inline constexpr size_t max_text_boxes = 5;

struct AnnotationState {
    UiAnnotations pending;  // its ui_flag is unused; the flag below survives takes
    bool ui_flag = false;
    std::vector<UiItem> group7_items;
    std::vector<TextBox> text_boxes;
    bool text_boxes_hashed = false;
    std::vector<MenuItemRecord> menu_items;
};

// The one state of the process; hold hook_mutex while using it.
AnnotationState& annotation_state();

// Back to the state of process start (for tests that share a process).
void reset_annotation_state();

template <class T>
void append_bounded(std::vector<T>& list, const T& element, size_t limit) {
    if (list.size() < limit) {
        list.push_back(element);
    }
}

// Overwrites the element with the same group and id, else appends within the
// bound.
template <class T>
void store_by_group_and_id(std::vector<T>& list, const T& element, size_t limit) {
    for (T& existing : list) {
        if (existing.group == element.group && existing.id == element.id) {
            existing = element;
            return;
        }
    }
    append_bounded(list, element, limit);
}

}  // namespace vorn::desktop::game
