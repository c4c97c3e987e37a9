// The bitmap loader on any bytes: the bytes stand for each of the three pictures in turn
// (the welcome picture, the help page, the sprite sheet), then every sprite cut from the sheet
// is drawn at places inside, on the edges of and partly beyond the screen. A picture that is
// missing or short must end the program with status 2 and nothing else.
#include "fuzz_machine.h"
#include "kz_bitmp.h"

namespace {

void show_or_refuse(const char* name, int xpos, int ypos) {
    try {
        drawbmp(name, xpos, ypos);
    } catch (const headless::exit_called& e) {
        if (e.status != 2) fuzz::broken("a picture ended the program with a status other than 2");
        throw;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::in_work_directory here;
    // One file under the three names: one write per input serves all three pictures.
    fuzz::write_input_as({"kz_cars.bmp", "kz_welcm.bmp", "kz_help.bmp"}, data, size);

    fuzz::start_machine(false);
    try {
        show_or_refuse("kz_welcm.bmp", 35, 55);
        show_or_refuse("kz_help.bmp", 35, 55);
        cleardevice();
        vb.initveh();
        unsigned char* sprites[] = {vb.car[0],  vb.car[1],  vb.car[2],  vb.jeep[0], vb.jeep[1],
                                    vb.jeep[2], vb.bike[0], vb.bike[1], vb.pump};
        const int places[][2] = {{0, 0},     {110, 120}, {551, 330},  {690, 120}, {-40, -30},
                                 {760, 580}, {799, 599}, {-200, 300}, {300, -100}};
        for (unsigned char* sprite : sprites) {
            if (sprite == nullptr) fuzz::broken("a sprite was not cut");
            for (const auto& p : places) putimage(p[0], p[1], sprite, COPY_PUT);
        }
    } catch (const headless::exit_called&) {
    }
    return 0;
}
