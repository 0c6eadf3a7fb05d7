// Defaults for the thread sanitizer in the test programs; TSAN_OPTIONS set in
// the environment still goes first. The sanitizer's shadow memory may use
// huge pages: the tests that fill and free large buffers (frame images of
// 8 MiB) otherwise spend most of their time faulting in and clearing shadow
// pages. The checks are the same.
const char* __tsan_default_options(void);

const char* __tsan_default_options(void) { return "no_huge_pages_for_shadow=0"; }
