// Defaults for the thread sanitizer in the test programs; TSAN_OPTIONS set in
// the environment still goes first. The sanitizer's shadow memory may use
// huge pages: the tests that fill and free large buffers (frame images of
// 8 MiB) otherwise spend most of their time faulting in and clearing shadow
// pages. The checks are the same.
const char* __tsan_default_options(void);

const char* __tsan_default_options(void) { return "no_huge_pages_for_shadow=0"; }

// When the connection to the X server breaks and the program's exit handler
// returns (the platform layer's watch on a lost display), Xlib 1.8 unlocks the
// display's lock once more than it locked it on the way out of the call that
// found the break. That is Xlib's own bookkeeping on a connection nothing
// uses again, not a race of the program's.
const char* __tsan_default_suppressions(void);

const char* __tsan_default_suppressions(void) { return "mutex:libX11.so\n"; }
