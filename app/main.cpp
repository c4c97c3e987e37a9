// The process entry: the command line chooses what runs (the window, the headless machine
// driven by a script, or an experiment) and hands over to the station's own entry.
#include "app/command_line.h"
#include "kz_main.h"

int main(int argc, char** argv) {
    return app::boot(argc, argv, kz_main);
}
