// artgen OUTDIR: draws kz_cars.bmp, kz_welcm.bmp and kz_help.bmp into OUTDIR, and the
// program's icons (the pump of kz_cars.bmp) into OUTDIR/icons.
#include "icons.h"
#include "scenes.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

// Draws all three pictures before writing anything, then writes the bitmaps and after them the
// icons. The first failed write ends the run with 1, leaving earlier files in place; a wrong
// argument count gives 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: artgen OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const artgen::Picture sheet = artgen::sprite_sheet();
    struct Job {
        const char* file;
        artgen::Picture picture;
    };
    const Job jobs[] = {{"kz_cars.bmp", sheet},
                        {"kz_welcm.bmp", artgen::welcome_picture()},
                        {"kz_help.bmp", artgen::help_picture()}};
    // OUTDIR must already exist, since write_bmp only opens the file and nothing before this loop
    // creates the directory.
    for (const Job& job : jobs) {
        std::string path = dir + "/" + job.file;
        if (!artgen::write_bmp(job.picture, path)) {
            std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // With an error_code the call does not throw; a directory that could not be made shows up as a
    // failed write_png below.
    std::error_code ec;
    std::filesystem::create_directories(dir + "/icons", ec);
    for (int size : artgen::icon_sizes) {
        std::string path = dir + "/icons/fuelsim-" + std::to_string(size) + ".png";
        if (!artgen::write_png(artgen::make_icon(sheet, size), path)) {
            std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
