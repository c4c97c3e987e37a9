// artgen OUTDIR: draws kz_cars.bmp, kz_welcm.bmp and kz_help.bmp into OUTDIR.
#include "scenes.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: artgen OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Job {
        const char* file;
        artgen::Picture (*make)();
    };
    const Job jobs[] = {{"kz_cars.bmp", artgen::sprite_sheet},
                        {"kz_welcm.bmp", artgen::welcome_picture},
                        {"kz_help.bmp", artgen::help_picture}};
    for (const Job& job : jobs) {
        std::string path = dir + "/" + job.file;
        if (!artgen::write_bmp(job.make(), path)) {
            std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
