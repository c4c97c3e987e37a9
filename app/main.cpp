// The process entry: the machine sets itself up from the command line (the window, or the
// test machine for `--script FILE`) and then hands over to the station's own entry.
#include "app/command_line.h"
#include "experiments/experiments.h"

void kz_main();

int main(int argc, char** argv) {
    // Experiments: --batch, --summarize, --export.
    if (argc > 1 && experiments::is_command(argv[1])) return experiments::command_main(argc, argv);
    return platform::boot(argc, argv, kz_main);
}
