// vorn-app: the program. The platform's main-callback driver runs the
// application's four callbacks over the real shell; the exit code is 0 on
// success and 1 on failure.
#include "app/app_callbacks.h"
#include "app/program_parts.h"

int main(int argc, char** argv) {
    return vorn::platform::run_app(argc, argv, vorn::app::app_callbacks(vorn::app::program_shell_factory()));
}
