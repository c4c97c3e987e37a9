// The process entry: the machine sets itself up from the command line (the window, or the
// test machine for `--script FILE`) and then hands over to the station's own entry.
#include "platform/entry/command_line.h"

void kz_main();

int main(int argc, char** argv) {
    return platform::boot(argc, argv, kz_main);
}
