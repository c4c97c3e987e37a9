// The process entry in the browser: the data directory is the preloaded /data, report.dat
// lives in the page's lasting file store, and the program runs on the browser back end. When
// the program ends, the runtime hands its status to the page (Module.onExit).
#include "platform/browser/browser_backend.h"
#include "platform/machine/host.h"
#include "platform/machine/mouse_driver.h"

#include <cstdlib>

void kz_main();

int main() {
    setenv("FUELSIM_DATA", "/data", 1);
    platform::open_file_store();
    kz_main();
    platform::mouse_driver::remove_handler();
    platform::current_host().shutdown();
    // main has rested on the way, so its return would not reach the page: end explicitly.
    std::exit(0);
}
