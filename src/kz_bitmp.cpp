#include "kz_bitmp.h"

#include "platform/machine/file_stream.h"
#include "platform/machine/graphics.h"
#include "platform/machine/pc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace {

constexpr int picture_width = 640;
constexpr int picture_height = 480;
constexpr long colour_table_offset = 54;
constexpr std::size_t colour_table_bytes = 256 * 4;
constexpr std::size_t pixel_bytes = std::size_t{picture_width} * picture_height;
constexpr std::uintmax_t largest_picture_file = 1 << 20;

// Nothing can be shown without its picture: leave graphics mode so that the message is seen
// on the console, and end.
[[noreturn]] void cannot_go_on(const char* filename, const char* reason) {
    closegraph();
    std::fprintf(stderr, "fuelsim: cannot show %s: %s\n", filename, reason);
    pc::exit(2);
}

// The whole file is read before anything is drawn, so that a file that is missing or short
// changes neither the palette nor the screen.
// The pixels follow a picture header of their own, so that once turned top row first they
// are drawn as one picture.
struct bitmap_file {
    std::uint8_t colour_table[colour_table_bytes];
    std::uint8_t picture_header[4];
    std::uint8_t pixels[pixel_bytes];
};
static_assert(offsetof(bitmap_file, pixels) == offsetof(bitmap_file, picture_header) + 4,
              "a picture's pixels follow its header directly");
bitmap_file loaded;

void read_bitmap(const char* filename) {
    file_stream file;
    // A picture that isn't found says where it was looked for and how to point elsewhere.
    if (!file.open_data(filename)) {
        std::string reason = file.error() + "; looked in " + file.places() +
                             " (the environment variable FUELSIM_DATA chooses the data "
                             "directory)";
        cannot_go_on(filename, reason.c_str());
    }
    // A picture is a few hundred kilobytes: anything far larger is none, and is not read.
    if (file.size() > largest_picture_file) {
        std::string reason = file.path() + ": " + std::to_string(file.size()) +
                             " bytes, larger than any picture (at most " +
                             std::to_string(largest_picture_file) + ")";
        cannot_go_on(filename, reason.c_str());
    }
    // The header says what the file is: a 640 x 480 bitmap of 8 bits a pixel. Its offset of
    // the pixel data is not consulted: the colour table is followed directly by the pixels at
    // byte 1078.
    std::uint8_t header[colour_table_offset];
    if (!file.read(header, sizeof header) || !file.read(loaded.colour_table, colour_table_bytes) ||
        !file.read(loaded.pixels, pixel_bytes)) {
        std::string reason = file.path() + ": " + file.error();
        cannot_go_on(filename, reason.c_str());
    }
    const auto le = [&](int at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | header[at + i];
        return v;
    };
    if (header[0] != 'B' || header[1] != 'M' || le(18, 4) != std::uint32_t{picture_width} ||
        le(22, 4) != std::uint32_t{picture_height} || le(28, 2) != 8) {
        std::string reason = file.path() + ": not a 640 x 480 bitmap of 256 colours";
        cannot_go_on(filename, reason.c_str());
    }
}

// The file stores blue, green, red, reserved in 8 bits; the colour registers take red, green,
// blue in 6 bits.
void load_palette() {
    std::uint8_t palette[768];
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* entry = loaded.colour_table + 4 * i;
        palette[3 * i + 2] = entry[0];
        palette[3 * i + 1] = entry[1];
        palette[3 * i] = entry[2];
    }
    for (std::uint8_t& component : palette) component = static_cast<std::uint8_t>(component >> 2);
    pc::set_palette_registers(palette);
}

} // namespace

void drawbmp(const char* filename, int xpos, int ypos) {
    read_bitmap(filename);
    load_palette();
    // The file stores the bottom row first.
    for (int r = 0; r < picture_height / 2; ++r) {
        std::swap_ranges(loaded.pixels + r * picture_width, loaded.pixels + (r + 1) * picture_width,
                         loaded.pixels + (picture_height - 1 - r) * picture_width);
    }
    loaded.picture_header[0] = picture_width & 0xFF;
    loaded.picture_header[1] = picture_width >> 8;
    loaded.picture_header[2] = picture_height & 0xFF;
    loaded.picture_header[3] = picture_height >> 8;
    putimage(2 * xpos, ypos, loaded.picture_header, COPY_PUT);
}

namespace {

struct sprite_rectangle {
    int left, top, right, bottom;
};

// Where each picture stands in kz_cars.bmp, in the order they are cut.
constexpr sprite_rectangle car_rect[3] = {
    {22, 15, 130, 52}, {25, 60, 130, 97}, {22, 108, 125, 142}};
constexpr sprite_rectangle jeep_rect[3] = {
    {175, 12, 272, 52}, {170, 55, 272, 105}, {168, 120, 272, 170}};
constexpr sprite_rectangle bike_rect[2] = {{338, 16, 418, 77}, {335, 88, 422, 155}};
constexpr sprite_rectangle pump_rect = {482, 15, 512, 75};

unsigned char* allocate_picture(const sprite_rectangle& r) {
    unsigned size = imagesize(r.left, r.top, r.right, r.bottom);
    auto* buffer = new (std::nothrow) unsigned char[size];
    if (buffer == nullptr) cannot_go_on("kz_cars.bmp", "not enough memory for its pictures");
    return buffer;
}

void cut_picture(const sprite_rectangle& r, unsigned char* buffer) {
    getimage(r.left, r.top, r.right, r.bottom, buffer);
}

template <std::size_t N>
void release(unsigned char* (&pictures)[N]) {
    for (unsigned char*& p : pictures) {
        delete[] p;
        p = nullptr;
    }
}

} // namespace

void vbitmaps::initveh() {
    // A second call replaces the pictures rather than losing the first ones.
    release(car);
    release(jeep);
    release(bike);
    delete[] pump;
    pump = nullptr;

    drawbmp("kz_cars.bmp", 0, 0);
    for (int i = 0; i < 3; ++i) car[i] = allocate_picture(car_rect[i]);
    for (int i = 0; i < 3; ++i) cut_picture(car_rect[i], car[i]);
    for (int i = 0; i < 3; ++i) jeep[i] = allocate_picture(jeep_rect[i]);
    for (int i = 0; i < 3; ++i) cut_picture(jeep_rect[i], jeep[i]);
    for (int i = 0; i < 2; ++i) bike[i] = allocate_picture(bike_rect[i]);
    for (int i = 0; i < 2; ++i) cut_picture(bike_rect[i], bike[i]);
    pump = allocate_picture(pump_rect);
    cut_picture(pump_rect, pump);
}

vbitmaps::~vbitmaps() {
    release(car);
    release(jeep);
    release(bike);
    delete[] pump;
    pump = nullptr;
}
