// A window with a lasting note, for the real-window checks: opens the window, sets the note
// given on the command line and serves the window until it is closed (status 0) or five
// minutes have passed (status 1: the check that started it is gone).
#include "platform/machine/host.h"
#include "platform/machine/notices.h"
#include "platform/machine/pc.h"

#include <chrono>

int main(int argc, char** argv) {
    platform::set_current_host(nullptr); // the window
    platform::current_host().graphics_on();
    if (argc > 1) platform::set_lasting_note(argv[1]);
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < until) pc::service();
    return 1;
}
