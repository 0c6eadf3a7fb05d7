// Sessions started by the tests play their audio on SDL's dummy driver, so
// that no test needs a sound card; a test (or the environment) may name
// another driver.
#include <stdlib.h>

namespace {

const bool dummy_audio_driver = [] { return setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

}  // namespace
