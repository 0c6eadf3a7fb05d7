/*
 * Fills the table of function pointers through which the game module calls the host, and owns the
 * process's single copy. build_host_api writes a table into whatever storage it is given, while
 * host_api applies it once to static storage and returns that same table on later calls. A
 * separate flag records that the build has happened, so it can be queried without causing it. The
 * slots draw on the vrt library, the guest OS layer, the desktop session and this namespace's UI
 * hooks.
 */
#include "desktop/game/host_api.h"

#include <atomic>
#include <cstring>

#include "desktop/game/ui_hooks.h"
#include "desktop/session_hooks.h"
#include "guestos/external_messages.h"
#include "libvrt/src/pi_services.h"
#include "libvrt/src/sections.h"
#include "libvrt/src/services_audio.h"
#include "libvrt/src/services_controller.h"
#include "libvrt/src/services_misc.h"
#include "libvrt/src/services_threads.h"
#include "libvrt/src/services_time.h"
#include "libvrt/src/services_vi.h"

namespace vorn::desktop::game {

namespace {

// Kept apart from the table so that host_api_built can answer without triggering the build. It
// goes from false to true once and is not reset.
std::atomic<bool> built{false};

}  // namespace

HostApi* build_host_api(void* storage) {
    // Clearing first leaves a newly added slot null, not random, until a line below assigns it.
    // The storage must be aligned for HostApi and at least its size.
    std::memset(storage, 0, sizeof(HostApi));
    auto* api = static_cast<HostApi*>(storage);
    // The header carries the interface number and the declared size, both constants from the
    // module interface header and not computed here.
    api->abi = module_abi;
    api->size = host_api_size;
    // Slots are assigned by member name, so the order of these lines does not affect the layout;
    // the struct declaration alone fixes each position. No casts are used, so a function whose
    // signature differs from its slot fails to compile.
    api->noop_service_0 = vrt::noop_service_0;
    api->pi_handle_read_word = vrt::pi_handle_read_word;
    api->pi_handle_raw_dma = vrt::pi_handle_raw_dma;
    api->pi_handle_write_word = vrt::pi_handle_write_word;
    api->motor_access = vrt::motor_access;
    api->pi_raw_dma = vrt::pi_raw_dma;
    api->noop_service_6 = vrt::noop_service_6;
    api->zero_service_7 = vrt::zero_service_7;
    api->zero_service_8 = vrt::zero_service_8;
    api->ai_get_status = vrt::ai_get_status;
    api->ai_set_sample_rate = vrt::ai_set_sample_rate;
    api->ai_queue_buffer = vrt::ai_queue_buffer;
    api->pi_cart_handle = vrt::pi_cart_handle;
    api->cont_read_status = vrt::cont_read_status;
    api->cont_read_pads = vrt::cont_read_pads;
    api->cont_init = vrt::cont_init;
    api->cont_request_status = vrt::cont_request_status;
    api->cont_request_pads = vrt::cont_request_pads;
    api->mesgqueue_create = vrt::mesgqueue_create;
    api->noop_service_19 = vrt::noop_service_19;
    api->thread_create = vrt::thread_create;
    api->vi_ensure_mode = vrt::vi_ensure_mode;
    api->thread_destroy = vrt::thread_destroy;
    api->pi_handle_read_word_2 = vrt::pi_handle_read_word_2;
    api->pi_handle_dma = vrt::pi_handle_dma;
    api->pi_handle_write_word_2 = vrt::pi_handle_write_word_2;
    api->count_get = vrt::count_get;
    api->memory_size_get = vrt::memory_size_get;
    api->thread_get_priority = vrt::thread_get_priority;
    api->time_get = vrt::time_get;
    api->noop_service_30 = vrt::noop_service_30;
    api->noop_service_31 = vrt::noop_service_31;
    api->noop_service_32 = vrt::noop_service_32;
    api->mesg_jam = vrt::mesg_jam;
    api->motor_init = vrt::motor_init;
    api->pi_start_dma = vrt::pi_start_dma;
    api->mesg_receive = vrt::mesg_receive;
    api->mesg_send = vrt::mesg_send;
    api->event_set_message = vrt::event_set_message;
    api->noop_service_39 = vrt::noop_service_39;
    api->thread_set_priority = vrt::thread_set_priority;
    api->timer_set = vrt::timer_set;
    api->noop_service_42 = vrt::noop_service_42;
    api->sp_task_start = vrt::sp_task_start;
    api->thread_start = vrt::thread_start;
    api->thread_stop = vrt::thread_stop;
    api->vi_set_black = vrt::vi_set_black;
    api->vi_get_current_framebuffer = vrt::vi_get_current_framebuffer;
    // Taken from the desktop layer, unlike the neighbouring video services, which come from vrt.
    api->vi_current_line = desktop::vi_current_line;
    api->vi_get_next_framebuffer = vrt::vi_get_next_framebuffer;
    api->virtual_to_physical = vrt::virtual_to_physical;
    api->vi_set_retrace_event = vrt::vi_set_retrace_event;
    api->vi_set_mode = vrt::vi_set_mode;
    api->vi_set_features = vrt::vi_set_features;
    api->vi_set_y_scale = vrt::vi_set_y_scale;
    api->vi_swap_framebuffer = vrt::vi_swap_framebuffer;
    api->noop_service_56 = vrt::noop_service_56;
    api->noop_service_57 = vrt::noop_service_57;
    // The leading colons select the global functions, so a function of the same name in an
    // enclosing namespace cannot be picked up by mistake.
    api->do_break = ::do_break;
    api->get_function = ::get_function;
    api->run_idle_loop = guestos::run_idle_loop;
    api->switch_error = ::switch_error;
    // Waiting and polling go to the desktop session's own functions, not to the vrt library.
    api->guest_wait = desktop::guest_wait;
    api->guest_poll = desktop::guest_poll;
    // From here on the unqualified names resolve to this namespace's UI hooks, ending with the
    // frame hook that runs the shell's requests.
    api->place_menu_items = place_menu_items;
    api->set_ui_flag = set_ui_flag;
    api->record_menu_item = record_menu_item;
    api->begin_text_boxes = begin_text_boxes;
    api->hash_text_boxes = hash_text_boxes;
    api->record_text_box = record_text_box;
    api->record_message_box = record_message_box;
    api->record_carousel_item = record_carousel_item;
    api->frame_hook = frame_hook;
    return api;
}

const HostApi& host_api() {
    // Static storage: the address handed to every module stays valid after a
    // module that saw it was unloaded again.
    static HostApi storage;
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait until it finishes. Nothing called during the build may call host_api again,
    // because re-entering the initialiser is undefined.
    static const HostApi* const table = [] {
        const HostApi* api = build_host_api(&storage);
        // Set after the last slot is written, so a thread that reads true knows the table is
        // complete.
        built.store(true);
        return api;
    }();
    return *table;
}

bool host_api_built() { return built.load(); }

}  // namespace vorn::desktop::game
