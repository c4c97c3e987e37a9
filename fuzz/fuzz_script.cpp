// The reader of `--script` files on any bytes: it either takes the script (its settings in the
// configuration, its steps queued for the next start) or refuses it with a script_failure
// that names the file; a refused script queues nothing.
#include "fuzz_machine.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::in_work_directory here;
    fuzz::write_file("fuzz.script", data, size);
    headless::config cfg;
    bool taken = true;
    try {
        headless::load_script("fuzz.script", cfg);
    } catch (const headless::script_failure& e) {
        taken = false;
        if (std::string(e.what()).rfind("fuzz.script", 0) != 0)
            fuzz::broken("a refusal does not name the script");
    }
    if (cfg.pass_rate < 1 || cfg.pass_rate > 10000) fuzz::broken("a pass rate out of range");
    if (cfg.clock_seconds < 0 || cfg.clock_seconds >= 86400) fuzz::broken("a clock out of range");
    // The start takes the queued steps up, so that nothing is carried to the next input.
    headless::start(cfg);
    if (!taken && !headless::script_done()) fuzz::broken("a refused script queued steps");
    return 0;
}
