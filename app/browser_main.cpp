// The process entry in the browser: the settings are the page's (FUELSIM_SEED from ?seed=N) and
// the data directory is the preloaded /data, report.dat lives in the page's lasting file store,
// the program runs on the browser back end, and the page follows its runs (page_figures). When
// the program ends, the runtime hands its status to the page (Module.onExit).
#include "app/page_figures.h"
#include "app/settings.h"
#include "kz_main.h"
#include "platform/browser/browser_backend.h"
#include "platform/machine/exit_status.h"
#include "platform/machine/pc.h"

int main() {
    platform::settings settings = app::settings_from_environment(app::run_kind::page);
    settings.data_dir = "/data";
    platform::use_settings(settings);
    platform::open_file_store();
    page_figures::follow_runs();
    kz_main();
    // main has rested on the way, so its return would not reach the page: end explicitly, as
    // every other way out of the program does.
    pc::exit(platform::exit_status::ok);
}
